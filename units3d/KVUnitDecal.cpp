/*
 * Draws a flat textured square from a fixed four-corner quad and one of two index tables, placed
 * by the unit's world matrix. Init picks the index table and makes the two unit references. The
 * "Textures" and "TextureSprite" attribute hooks call ReloadTextures and LinkChanged, which fill
 * the texture list and set the followed sprite that Draw then binds. Draw builds a fixed material,
 * merges a linked shader's material into it, binds either the sprite's embedded texture or the
 * loaded textures, and issues one indexed draw. IsPointInside tests the pick ray against the
 * square in its own frame.
 */
#include "KVUnitDecal.h"

#include <cmath>
#include <cstring>

#include "../graphics/IKVGraphic.h"
#include "../graphics/IKVGraphicDevice3D.h"
#include "../graphics/IKVResourceTexture.h"
#include "../kernel/KVCore.h"
#include "../units/IKVSerialize.h"
#include "../units/IKVUnitCamera.h"
#include "../units/IKVUnitRef.h"
#include "../units/KV3DMath.h"
#include "../units/KVPick.h"
#include "../units/KVAttributeRows.h"
#include "../units/KVSceneManager.h"
#include "../units/KVUnitFactory.h"
#include "../units2d/IKVUnitEmbeddable.h"
#include "IKVUnitShader.h"
#include "KV3D.h"
#include "KV3DMaterial.h"

namespace kvl {

namespace {

// Both tables hold the same two triangles wound opposite ways: 0,2,1 and 0,3,2 against 0,1,2 and
// 0,2,3. The front face thus matches the scene's handedness.
constexpr uint16_t kRightHandedIndices[6] = {0, 2, 1, 0, 3, 2};
constexpr uint16_t kLeftHandedIndices[6] = {0, 1, 2, 0, 2, 3};

// The corners lie at y = 0 with x and z at -1 or 1. The colour field is overwritten from m_color
// at each Draw.
const KV3DVertex kQuad[4] = {
    {-1, 0, -1, 0, 1, 0, 0, 0, 1},
    {-1, 0, 1, 0, 1, 0, 0, 0, 0},
    {1, 0, 1, 0, 1, 0, 0, 1, 0},
    {1, 0, -1, 0, 1, 0, 0, 1, 1},
};

// Null when the target is no decal, so a hook fired on a unit of another kind does nothing.
KVUnitDecal* Decal(void* target) { return dynamic_cast<KVUnitDecal*>(static_cast<KVUnit*>(target)); }

void TexturesChanged(void* target) {
    if (KVUnitDecal* decal = Decal(target)) decal->ReloadTextures();
}

void TextureSpriteChanged(void* target) {
    if (KVUnitDecal* decal = Decal(target)) decal->LinkChanged();
}

// Null when there is no factory or no reference, so a non-null result also means the factory
// exists, which Draw relies on.
IKVUnit* UnitOf(IKVUnitRef* ref) {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    return factory && ref ? factory->GetUnit(ref->GetIndex()) : nullptr;
}

} // namespace

// Until the first Init the table of a left-handed scene.
KVUnitDecal::KVUnitDecal() : m_indices(kLeftHandedIndices) {}

KVUnitDecal::~KVUnitDecal() { ReleaseAll(); }

void KVUnitDecal::Init() {
    KVUnitDisplay3D::Init();
    KVSceneManager* scene = KVSceneManager::Instance();
    // With no scene manager the right-handed table is taken.
    const uint16_t* choice = !scene || scene->IsRightHanded() ? kRightHandedIndices : kLeftHandedIndices;
    KV3D* module = KV3D::Instance();
    // Without the 3D module the chosen table is used as it is.
    m_indices = module ? module->DecalUnitIndices(choice) : choice;
    KVUnitFactory* factory = KVUnitFactory::Instance();
    // Each reference is made only when missing, so a second Init keeps the links it already has.
    if (factory && !m_textureSprite) m_textureSprite = factory->MakeUnitRef(GetIndex(), &kTextureSpriteId);
    if (factory && !m_decalShader) m_decalShader = factory->MakeUnitRef(GetIndex(), &kShaderId);
    // Each Init sets the tint back to opaque white.
    m_color = 0xFFFFFFFFu;
    SetDrawable(true);
}

void KVUnitDecal::ReleaseTextures(std::vector<IKVResourceTexture*>* textures) {
    // The whole list is taken over before any Release. The caller's list is therefore already
    // empty while textures are released, and each pointer is released once.
    std::vector<IKVResourceTexture*> gone;
    gone.swap(*textures);
    for (IKVResourceTexture* texture : gone)
        if (texture) texture->Release();
}

void KVUnitDecal::ReleaseAll() {
    ReleaseTextures(&m_textures);
    // The embeddable unit is no longer shown here: it draws on screen again.
    m_spriteUser.Follow(-1);
    // Both references are released and cleared, so a later ReleaseAll, as from the destructor
    // after Close, finds nothing left to release.
    for (IKVUnitRef** ref : {&m_textureSprite, &m_decalShader}) {
        if (*ref) (*ref)->Release();
        *ref = nullptr;
    }
}

void KVUnitDecal::Close() {
    ReleaseAll();
    KVUnitDisplay3D::Close();
}

int32_t KVUnitDecal::ReloadTextures() {
    // The number of this load. An error event that starts another load raises m_loads, which this
    // call notices after RaiseError.
    const uint32_t load = ++m_loads;
    std::vector<IKVResourceTexture*> previous;
    // The old textures stay held until the new list is built, and they are released on every way
    // out.
    previous.swap(m_textures);
    int32_t result = KV_OK;
    // A disabled unit ends with an empty list and KV_OK.
    if (IsEnabled()) {
        IKVSerialize* serialize = QueryCoreInterface<IKVSerialize>(IID_IKVSerialize);
        IKVGraphic* graphic = QueryCoreInterface<IKVGraphic>(IID_IKVGraphic);
        std::vector<std::string> paths;
        // Without the serializer the whole text is one path, and an empty text gives none.
        if (serialize)
            serialize->SplitList(m_texturePaths, &paths);
        else if (!m_texturePaths.empty())
            paths.push_back(m_texturePaths);
        KVUnitWatch watch(this);
        for (const std::string& part : paths) {
            std::string path = part;
            if (serialize) serialize->MakeAbsolutePath(part, &path);
            IKVResourceTexture* texture = nullptr;
            if (!graphic || graphic->CreateTextureFromFile(path.c_str(), nullptr, &texture, 0) != KV_OK)
                texture = nullptr;
            // A failed path leaves a null entry, so each entry keeps the position of its path.
            // With three paths and the second failing, the list holds texture, null, texture and
            // the result is KV_FAILED.
            m_textures.push_back(texture);
            if (!texture) {
                result = KV_FAILED;
                RaiseError(0);
                // The error event may have let the unit go, or switched it
                // off or loaded it anew (the list is that load's now).
                if (watch.Gone() || m_loads != load) {
                    // Only the local list is touched here, through the static release, since the
                    // unit may already have gone.
                    ReleaseTextures(&previous);
                    return result;
                }
            }
        }
    }
    ReleaseTextures(&previous);
    return result;
}

int32_t KVUnitDecal::LinkChanged() {
    // A missing reference makes the sprite user follow no unit (-1).
    m_spriteUser.Follow(m_textureSprite ? m_textureSprite->GetIndex() : -1);
    return KV_OK;
}

void KVUnitDecal::OnReferenceDropped(IKVUnitRef* ref) {
    KVUnitDisplay3D::OnReferenceDropped(ref);
    // Only the sprite link is handled here; other references are left to the base class.
    if (ref && ref == m_textureSprite) m_spriteUser.Follow(-1);
}

void KVUnitDecal::Draw() {
    KVUnitDisplay3D::Draw();
    IKVGraphicDevice3D* device = GetDevice3D();
    if (!device) return;

    KV3DMaterial material;
    // The defaults are alpha test and blending on, lighting off, and no backface culling, so the
    // square shows from both sides.
    material.alphaTest = 1;
    material.alphaBlend = 1;
    material.lighting = 0;
    material.backfaceCulling = 0;
    material.overrideFlags = 0;
    KVUnitFactory* factory = KVUnitFactory::Instance();
    IKVUnit* shader = UnitOf(m_decalShader);
    void* face = nullptr;
    // A linked unit counts only when the factory finds it of class "Shader" and it answers the
    // shader interface. Its material is then merged over the defaults.
    if (shader && factory->IsUnitOfClass(shader, factory->FindClassByName("Shader")) &&
        shader->QueryInterface(IID_IKVUnitShader, &face) == KV_OK && face)
        if (const KV3DMaterial* from = static_cast<IKVUnitShader*>(face)->GetMaterial())
            KV3DMergeMaterial(material, *from);
    device->SetMaterial(&material, 0);

    if (IKVGraphic* graphic = QueryCoreInterface<IKVGraphic>(IID_IKVGraphic)) {
        IKVUnit* sprite = UnitOf(m_textureSprite);
        void* embeddable = nullptr;
        // An enabled embeddable sprite supplies stage 0 alone, and the decal's own textures are
        // then not bound.
        if (sprite && sprite->IsEnabled() && sprite->QueryInterface(IID_IKVUnitEmbeddable, &embeddable) == KV_OK &&
            embeddable) {
            graphic->SetTextureStage(0, static_cast<IKVUnitEmbeddable*>(embeddable)->GetEmbeddedTexture());
        } else {
            // The graphic module has eight stages; further textures have none.
            for (size_t i = 0; i < m_textures.size() && i < 8; ++i)
                graphic->SetTextureStage(int32_t(i), m_textures[i]);
        }
        graphic->ResetTextureStages();
    }

    KV3DVertex quad[4];
    // A copy, so the constant quad is never written; every corner gets the same colour.
    std::memcpy(quad, kQuad, sizeof quad);
    for (KV3DVertex& v : quad) v.color = m_color;
    float world[16];
    GetWorldMatrix(world);
    device->SetTransform(1, world);
    device->SetVertexData(quad, 4, KV3D_VERTEX_STRIDE, 0);
    // Six indices: the two triangles of the chosen table.
    device->DrawIndexed(m_indices, 6);
}

bool KVUnitDecal::IsPointInside(const KVScreenPoint& point, float* depth, IKVUnit* camera) {
    KVPickRay ray;
    // No camera or no ray gives no hit.
    if (!KVPick::RayOf(camera, point, &ray)) return false;
    float world[16], inverse[16];
    GetWorldMatrix(world);
    // A world matrix that cannot be inverted, as with a scale of zero, gives no hit.
    if (!KV3DMath::Invert(world, inverse)) return false;
    // The square's plane y = 0 in its own frame; the crossing lies as far
    // along the ray there as in the world.
    const KVPickRay local{KV3DMath::TransformPoint(inverse, ray.origin), KV3DMath::TransformPoint(inverse, ray.far)};
    // With a scale of 2 on x and no other transform, a crossing at world x = 1.5 lies at local x =
    // 0.75 and is inside. At world x = 2.5 it lies at 1.25 and misses.
    const double plane[3] = {0.0, 1.0, 0.0};
    double t = 0.0;
    KV3DVector at;
    if (!KVPick::CrossPlane(local, plane, 0.0, &t, &at)) return false;
    // Written as "stays within", so that NaN misses.
    if (!(at.x >= -1.0f && at.x <= 1.0f && at.z >= -1.0f && at.z <= 1.0f)) return false;
    // The distance is measured on the world ray with the same parameter t.
    if (depth) *depth = KVPick::Distance(ray, t);
    return true;
}

int32_t KVUnitDecal::RegisterClass() {
    KVUnitFactory* factory = KVUnitFactory::Instance();
    // Listed under "Unit3D" as scene files know it: its own "Shader" is the
    // only one the class shows.
    const int32_t classIndex = RegisterClassOn(factory, "Decal", &KVUnitDecal::Create, "Unit3D", kClassId,
                                               "Class of simple mesh made of two triangles on the same plane");
    // Registration fails with -1 before any attribute is added.
    if (classIndex < 0) return -1;

    // A stack unit used only to measure the fields' offsets for the rows.
    KVUnitDecal probe;
    const uint16_t kStored = AttributeFlags(KVAF_LISTED, KVAF_SCRIPT, KVAF_PERSISTENT);
    // Every row is listed, scriptable and stored. Only "Textures" and "TextureSprite" have change
    // hooks, so a new Color or Shader link is read at the next Draw.
    const KVAttributeRow rows[] = {
        {"Textures@Image files|*.TGA;*.BMP;*.JPG;*.JPEG;*.PNG;*.DDS", KVATTR_PATHS, &probe.m_texturePaths, 1,
         kTexturesId, kStored, 0, nullptr, TexturesChanged, nullptr, "", 0},
        {"TextureSprite", KVATTR_UNIT, &probe.m_textureSprite, 1, kTextureSpriteId, kStored, 0, nullptr,
         TextureSpriteChanged, nullptr, "Embeddable", 0},
        {"Color", KVATTR_COLOR, &probe.m_color, 1, kColorId, kStored, 0, nullptr, nullptr, nullptr, "", 0},
        {"Shader", KVATTR_UNIT, &probe.m_decalShader, 1, kShaderId, kStored, 0, nullptr, nullptr, nullptr, "Shader",
         0},
    };
    AddAttributeRows(factory, classIndex, &probe, rows, sizeof rows / sizeof rows[0]);
    return classIndex;
}

// The unit factory's built-in table registers the class through this.
int32_t RegisterDecalClass() { return KVUnitDecal::RegisterClass(); }

} // namespace kvl
