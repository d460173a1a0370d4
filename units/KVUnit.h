#pragma once
// The base unit: the state every scene object has and that the attributes
// of class "Unit" point into, its reference count, its enabled state with
// the script events that go with it, closing, and its place in the unit
// tree. The unit factory creates units through their class's create
// function, keeps them by index and updates them. Split by responsibility:
//   KVUnit.cpp            counting, closing, flags, visibility, hooks
//   KVUnitEnable.cpp      enabling and disabling, script calls, update
//   KVUnitTree.cpp        parent, children, names, owners, delegates
//   KVUnitAttributes.cpp  class "Unit" and its attributes
//   KVUnitLib.cpp         script methods and computed members
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "KVListenerList.h"
#include "IKVUnit.h"
#include "KV2DTempl.h"
#include "KVUnitArena.h"
#include "KVUnitParameters.h"
#include "KVUnitRef.h"
#include "KVUnitRefArray.h"

namespace kvl {

class IKVUnitRef;
class KVUnit2D;
class IKVAttributeLua;
class IKVExternal;
class IKVUnitExternal;
class IKVShaderProgram;
struct KVShaderParamList;

// Bits of the Flags word.
enum KVUnitFlag : uint32_t {
    KVUNIT_CLOSE_ON_DISABLE = 0x1,
    KVUNIT_VISIBLE = 0x2,
    KVUNIT_INVISIBLE_WHEN_STOPPED = 0x4,
    KVUNIT_ACCEPT_ALL_INPUT = 0x8,
    KVUNIT_UPDATE = 0x10,
    KVUNIT_RUNTIME = 0x10000,
    KVUNIT_KEPT_AT_SHUTDOWN = 0x20000,
    KVUNIT_HIDDEN = 0x40000,
    KVUNIT_3D = 0x80000,
    KVUNIT_NOT_HITTABLE = 0x100000,
    KVUNIT_OWNER_RELEASED = 0x200000,
    KVUNIT_DRAWN_BY_OTHER = 0x400000,
    KVUNIT_SCRIPTED = 0x800000,
    KVUNIT_EFFECTIVELY_VISIBLE = 0x1000000,
    KVUNIT_DEFAULT_FLAGS = 0x1000012,
};

// Follows a unit across calls that may delete it: the unit clears every
// watch on it when it is destroyed.
class KVUnitWatch {
public:
    explicit KVUnitWatch(KVUnit* unit);
    ~KVUnitWatch();
    KVUnitWatch(const KVUnitWatch&) = delete;
    KVUnitWatch& operator=(const KVUnitWatch&) = delete;
    bool Alive() const { return m_unit != nullptr; }
    // Deleted, or gone though still held (KVUnit::IsGone).
    bool Gone() const;

private:
    friend class KVUnit;
    KVUnit* m_unit;
    KVUnitWatch* m_next = nullptr;
};

class KVUnit : public virtual IKVUnit {
public:
    // Every unit object comes from the unit arena (KVUnitArena.h): units
    // lie together, each on its own cache lines.
    static void* operator new(size_t size) { return KVUnitArena::Allocate(size); }
    static void operator delete(void* block, size_t size) { KVUnitArena::Free(block, size); }

    // Class "Unit" and the ids under which scene files store its attributes.
    static constexpr uint64_t kClassId = 0x003D29C14B38FBC8ull;
    static constexpr uint64_t kNameId = 0x00200979E573C234ull;
    static constexpr uint64_t kFlagsId = 0x000764128619D23Eull;
    static constexpr uint64_t kEnabledId = 0x00183357A5F94083ull;
    static constexpr uint64_t kChildrenId = 0x0012DAFBE3D7BAC8ull;
    static constexpr uint64_t kUidId = 0x005749C3F337FEA0ull;
    static constexpr uint64_t kIndexId = 0x0022B30F84B3ABD8ull;
    static constexpr uint64_t kClassNameId = 0x001F93675F28567Eull;
    static constexpr uint64_t kParentId = 0x003DA57E889D1B5Eull;
    static constexpr uint64_t kKvlId = 0x002CDA029353EC74ull;
    static constexpr uint64_t kLayerId = 0x006AE992B5CB0A4Cull;
    static constexpr uint64_t kParentEnabledId = 0x0011944A35A58936ull;
    static constexpr uint64_t kCamerasId = 0x005BC527B3281A50ull;
    static constexpr uint64_t kEditorFolderId = 0x00358CAA279D71F6ull;
    static constexpr uint64_t kAliasNameId = 0x005AA269F0A30060ull;
    static constexpr uint64_t kOwnerId = 0x002A101EF55D370Eull;
    static constexpr uint64_t kVisibleId = 0x0059C057E6426024ull;
    static constexpr uint64_t kCloseOnDisableId = 0x00037A8A97B23491ull;
    static constexpr uint64_t kAcceptAllInputId = 0x006CCA75F71473FCull;
    static constexpr uint64_t kUpdateId = 0x001CFCE73F3908E9ull;

    // The create function of class "Unit".
    static KVUnit* Create();
    // Registers class "Unit": the class, its attributes, its script methods
    // and members. The class index, or -1.
    static int32_t RegisterClass();
    static int32_t GetUnitClassIndex() { return s_classIndex; }
    // Handlers found by AttachHandler so far, in any unit: the update
    // knows by it that a unit took a handler while the frame ran.
    static uint32_t HandlerAttachments() { return s_handlerAttachments; }
    // Byte offset of a field of a unit object from the start of its base
    // unit, as attribute descriptors give it.
    static int32_t OffsetInUnit(const KVUnit* unit, const void* field) {
        return int32_t(static_cast<const char*>(field) - reinterpret_cast<const char*>(unit));
    }
    // Pushes the proxy of the unit's "Attributes" member: "Size", and by
    // number (from 1) a proxy of one attribute with its "Name", "Type" and
    // "Value".
    static int32_t PushAttributesProxy(int32_t unitIndex);
    // Set while a nested Parent or Children setter must do nothing.
    static bool IsQuietReparent() { return s_quietReparent; }
    // Parent links form no ring and no chain longer than the unit count: a
    // walk down the tree that goes deeper follows something else and stops
    // there.
    static size_t MaxTreeDepth();

    KVUnit();

    // IKVUnknown
    int32_t QueryInterface(const KVInterfaceId& id, void** out) override;
    // Inline: the scene holds every unit it draws across its draw.
    int32_t Retain() override {
        if (m_refCount != 0) ++m_refCount;
        return m_refCount;
    }
    // The last release disables an enabled unit for good, closes it and
    // deletes it.
    int32_t Release() override {
        if (m_refCount > 1) return --m_refCount;
        return ReleaseLast();
    }
    // Gives up the reference the unit was made with, the factory's: the
    // unit's own CloseOnDisable, a script's close, the close of its parent,
    // of its owner or of its kvl, and the shutdown all take that one
    // reference, and only the first of them releases it. A unit that
    // somebody still holds then stays closing (going away, and out of the
    // name index) until the holder's last release ends it, in the close
    // mode of the factory when the reference was given up. The count left.
    int32_t DropFactoryReference();
    bool IsFactoryReferenceDropped() const { return m_factoryReferenceDropped; }
    // When a unit counts as gone, the one rule of every lookup. Its own
    // close has begun (IsGone) once a script closes it, its close runs, or
    // its factory reference is given up while something still holds it
    // (its own update, the input walk, an event call): from then on no
    // lookup finds it, neither the links a load resolves by uid nor
    // scripts (names, uids, indices, unit cursors, the binding's check of
    // a unit and its attribute proxies). It may still run an "OnDisable"
    // or the rest of an update meanwhile.
    // The unload of the scene file it belongs to marks it before the first
    // unit of that file is released (MarkUnloading): that mark counts only
    // for the links a load resolves, so that a level loaded again from an
    // "OnDisable" of its unload links to its own new units, never to these.
    // Scripts still find it, and its own "OnDisable" reads it and its
    // siblings, until its own close begins; a name or uid that a unit not
    // unloading answers too (the level loaded again) gives that one. (The last release of a unit
    // disables it before its close: its "OnDisable" still finds it.)
    // A unit gone has gone for events too: it gets none further, though the
    // object lives until the holder lets go (KVUnitWatch::Gone).
    bool IsGone() const { return m_goingAway; }
    // Gone, or under a parent gone: a closed unit that something still
    // holds (the input walk) closes its children only when let go, and
    // they count as gone for events meanwhile.
    static bool IsGoneWithTree(IKVUnit* unit);
    void MarkGone() {
        m_goingAway = true;
        ++s_treeChanges;
    }
    // How many times a unit went away or took another parent since the
    // program started: a walk that saw it unchanged saw no unit go, and
    // every unit keep its parents.
    static uint32_t TreeChangeCount() { return s_treeChanges; }
    bool IsUnloading() const { return m_unloading; }
    void MarkUnloading() { m_unloading = true; }
    bool IsFoundByScripts() const { return !m_goingAway; }
    bool IsFoundByLinks() const { return !m_goingAway && !m_unloading; }

    // IKVUnit
    int32_t GetClassIndex() override { return m_classIndex; }
    const uint64_t* GetClassId() override;
    void SetEnabled(bool enabled) override;
    bool IsEnabled() override { return m_enabled; }
    bool IsVisible() override;
    bool IsDrawn() override { return m_drawable && IsVisible(); }
    int32_t GetIndex() override { return m_index; }
    void* GetExtraData() override { return m_external; }
    int32_t GetParentIndex() override;
    void SetParent(int32_t parentIndex) override;
    bool IsKindOf(uint64_t classId) override;
    KVUnitRefArray* GetChildren() override { return &m_children; }
    int32_t AddListener(IKVLinker* listener) override;
    int32_t RemoveListener(IKVLinker* listener) override;
    uint32_t GetFlags() override { return m_flags; }
    void SetFlags(uint32_t flags) override { m_flags = flags; }
    int32_t CallScriptFunction(const char* name, int32_t option, int32_t count, const KVScriptArgument* arguments,
                               KVScriptResult* result) override;
    void RaiseError(int32_t code) override;
    const std::string& GetName() override { return m_name; }
    void SetModified() override;
    void SetDrawable(bool drawable) override { m_drawable = drawable; }
    int32_t GetNotifyTarget() override { return m_notifyTarget; }
    void SetNotifyTarget(int32_t unitIndex) override { m_notifyTarget = unitIndex; }
    void SetSceneList(int32_t list) override { m_sceneList = list; }
    int32_t GetSceneList() override { return m_sceneList; }
    KVUnit* GetUnit() override { return this; }
    // The unit as a 2D unit object, else null (KVUnit2D::FromUnit asks this
    // on the hot path of every placement write).
    virtual KVUnit2D* As2DObject() { return nullptr; }

    // Operations the classes extend.
    // Recomputes derived state; called on every enable change.
    virtual void Refresh() {}
    virtual void SetName(const std::string& name);
    virtual void OnParentChanged() {}
    virtual void OnChildrenChanged() {}
    virtual void UpdateScriptFlag();
    virtual void FixPathSeparators();
    // Points the Owner reference at the unit the given one names and files
    // this unit in that owner's owned list; the reference may be the
    // unit's own (a stored value), which files the unit when it is not
    // filed yet.
    virtual void SetOwner(IKVUnitRef* owner);
    virtual void UpdateVisibility();
    // Called after a record of a scene file was read into the unit.
    virtual void OnLoaded() {}
    // Reads the unit's record from the scene file being read: its values,
    // the Flags of older records, its parameter table. 0, or the error of
    // a record that could not be read.
    virtual int32_t Load();
    // Defaults, and the unit's own references (after the factory gave the
    // unit its index and class).
    virtual void Init();
    // Detaches the unit from the units around it and from the factory.
    virtual void Close();
    // Forwarded to the external handler; the game's pause does not call
    // them (see KVUnitFactory::Init).
    virtual void Play();
    virtual void Pause();
    virtual void ResetState();
    // Finds the external implementation of the extra object, if any.
    virtual void AttachHandler();
    virtual void OnSceneLoaded() {}
    virtual void OnAttributesRead();
    // Raises "OnUpdate" while enabled and the script wants it.
    virtual void Update(float dt);
    virtual void UpdateExternal(float dt);
    virtual void Draw();
    // Tells whether the unit is visible (out) and, when it is drawable and
    // its external implementation does not draw it, files it with its layer
    // (its own, else the one at layerIndex) or with the scene manager.
    virtual void QueryVisible(bool* out, int32_t layerIndex);
    // Whether the point (game coordinates) lies on the unit; a 3D unit
    // writes the depth of the hit. Depth and camera may be null.
    virtual bool IsPointInside(const KV2DTempl<int32_t>& point, float* depth, IKVUnit* camera);
    // Whether the unit collides with another (as the target of the test, or
    // by a collision type); the base answers no.
    virtual bool CollidesWith(IKVUnit* other, bool asTarget, int32_t type) {
        (void)other;
        (void)asTarget;
        (void)type;
        return false;
    }
    virtual void Signal(int32_t first, int32_t second);
    // The scene manager's call after it drew the unit.
    void ExternalPass(int32_t value);
    // The drawn mark: set by Draw, cleared by each walk of the scene.
    bool WasDrawn() const { return m_drawn; }
    void ClearDrawn() { m_drawn = false; }
    // Asking the processor for a unit's memory ahead of a frame's walk of
    // the scene, which meets thousands of units one after another: waiting
    // for each line as it is read costs more than the walk's own work.
    // Hints only: they read nothing but the unit's own pointers and change
    // nothing. In three steps, each a few units after the one before, as
    // each reads what the one before asked for:
    //  - Prefetch: the head, the members the walks read, first in the unit;
    //  - PrefetchTail: what a class adds that the walks read (a virtual
    //    call: the unit's table pointer lies in the head);
    //  - PrefetchLinked: what a draw reaches through pointers of the tail.
    // Always inline: a function whose only work is hinting counts as having
    // no effect, and a compiler drops the calls to it.
    __attribute__((always_inline)) void Prefetch() const { PrefetchSpan(this, &m_cameras + 1); }
    virtual void PrefetchTail() const {}
    virtual void PrefetchLinked() const {}
    // The start of an object: a reference's table and index lie within its
    // first 20 bytes, which may reach into a second line.
    __attribute__((always_inline)) static void PrefetchObject(const void* object) {
        if (!object) return;
        const uintptr_t start = reinterpret_cast<uintptr_t>(object);
        __builtin_prefetch(reinterpret_cast<const void*>(start));
        __builtin_prefetch(reinterpret_cast<const void*>(start + 19));
    }
    // Every line from `first` up to `end`.
    __attribute__((always_inline)) static void PrefetchSpan(const void* first, const void* end) {
        const uintptr_t last = reinterpret_cast<uintptr_t>(end) - 1;
        for (uintptr_t at = reinterpret_cast<uintptr_t>(first) & ~uintptr_t(63); at <= last; at += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(at));
    }
    // Tells every listener that the unit's values changed.
    virtual void NotifyListeners();
    virtual void OnChildModified(int32_t unitIndex);

    // Hooks of the factory and of references.
    virtual void PreUpdate();
    // PreUpdate and UpdateExternal have work to do: the factory's update
    // leaves a group's sweeps of them out when none of its units has any.
    // The base unit's are its handler's; a class whose own override works
    // answers true.
    virtual bool HasSweepWork() const { return m_externalImpl != nullptr; }
    // The copy was made from this source.
    virtual void OnCopied(KVUnit* source) { (void)source; }
    // The copy has its attributes from this source and is not enabled yet:
    // what the source holds beside its attributes (what it read of its
    // files) goes over here, so that the copy's first reads as it goes on
    // find it.
    virtual void OnAttributesCopied(KVUnit* source) { (void)source; }
    // The factory's active unit changed to or from this unit.
    virtual void OnActivated(bool active, int32_t selectedUnit) {
        (void)active;
        (void)selectedUnit;
    }
    // A reference that this unit's attribute holds lost its target, or
    // its target changed.
    virtual void OnReferenceDropped(IKVUnitRef* ref);
    virtual void OnReferenceChanged(IKVUnitRef* ref);

    // The effective enabled state and the Flags word without a virtual
    // call, for the factory's per-frame walks.
    bool EnabledState() const { return m_enabled; }
    uint32_t FlagsWord() const { return m_flags; }
    // The enabled state: the state asked for and the parent's state
    // combined, applied to the subtree with its events. While the factory
    // defers enables, the units that went on are queued for the next flush
    // and marked: the flush raises "OnEnable" on the marked ones. A unit
    // whose factory reference is given up never goes on again.
    void ApplyEnabledState();
    // Whether the unit went on while enables were deferred and has not had
    // its "OnEnable" since (nor gone off); clears the mark. Every going on
    // gets one "OnEnable", however often the unit is queued or walked.
    bool TakeEnablePending() {
        const bool pending = m_enablePending;
        m_enablePending = false;
        return pending;
    }
    // The parent's effective state. The attribute scripts and units read
    // as "ParentEnabled" is the unit's own effective state (IsEnabled).
    void SetParentEnabled(bool enabled) { m_parentEnabled = enabled; }
    bool GetParentEnabled() const { return m_parentEnabled; }
    bool GetWantedEnabled() const { return m_wantedEnabled; }
    void SetWantedEnabled(bool enabled) { m_wantedEnabled = enabled; }

    // The Children attribute's setter: the new list, and a number from the
    // attribute layer (3: former children keep their state).
    void SetChildren(KVUnitRefArray* children, int32_t extra);
    // Puts the children at the positions (1 to the child count) first, or
    // last with atEnd; other children keep their order. Repeated positions
    // and positions outside the range are passed by.
    void ReorderChildren(const std::vector<int32_t>& positions, bool atEnd);
    // Position of the first child reference to the unit, or -1.
    int32_t FindChild(int32_t unitIndex);
    // The unit or one below it is inside its own "OnDisable": a switch of
    // its enabled state is under way and must not be crossed by another.
    bool IsDisablingInTree();
    // Renames in the factory's name index only.
    void SetNameQuiet(const std::string& name);

    // Delegates: the newest entry of an event name receives the event.
    void AddDelegate(const std::string& eventName, int32_t unitIndex);
    // False when no entry has that name.
    bool RemoveDelegate(const std::string& eventName);
    // The unit of the first entry of that name whose unit is valid, or -1.
    // Asked before every event: a unit without delegates answers here.
    int32_t FindDelegate(const char* eventName) { return m_delegates.empty() ? -1 : FindListedDelegate(eventName); }

    // State the factory keeps.
    void SetIndex(int32_t index) { m_index = index; }
    void SetClassIndex(int32_t classIndex) { m_classIndex = classIndex; }
    uint64_t GetUid() const { return m_uid; }
    // A number no other unit of this run has had (0 is none's): what keeps a
    // unit named for an event due later apart from a unit made afterwards at
    // its index, even in its very memory. Uids do not: units of one scene
    // file loaded twice share them.
    uint32_t GetSerial() const { return m_serial; }
    // The unit at that index when it is the one that had that serial.
    static KVUnit* AtIndexWithSerial(int32_t index, uint32_t serial);
    void SetUid(uint64_t uid) { m_uid = uid; }
    int32_t GetKvlIndex() const { return m_kvlIndex; }
    void SetKvlIndex(int32_t kvl) { m_kvlIndex = kvl; }
    int32_t GetRootSlot() const { return m_rootSlot; }
    void SetRootSlot(int32_t slot) { m_rootSlot = slot; }
    bool IsClosing() const { return m_closing; }
    void SetExternal(IKVExternal* external) { m_external = external; }
    IKVUnitExternal* GetExternalImplementation() const { return m_externalImpl; }
    // Which of the factory's update groups (0, 1, 2) the unit joins, and
    // whether it joins even when its script has no "OnUpdate" (classes with
    // work of their own each frame, and every unit with an external handler).
    int32_t GetUpdateGroup() const { return m_updateGroup; }
    void SetUpdateGroup(int32_t group) { m_updateGroup = group; }
    bool GetNativeUpdate() const { return m_nativeUpdate; }
    void SetNativeUpdate(bool on) { m_nativeUpdate = on; }
    // A unit whose script has no "OnUpdate" is not asked again (Update),
    // until it takes a new script table: then the table may hold one.
    bool GetUpdateWanted() const { return m_updateWanted; }
    void AskForUpdateAgain() { m_updateWanted = true; }
    int32_t GetDrawNumber() const { return m_drawNumber; }
    void SetDrawNumber(int32_t number) { m_drawNumber = number; }
    bool IsDrawable() const { return m_drawable; }
    const std::string& GetEditorFolder() const { return m_editorFolder; }
    void SetEditorFolder(const std::string& folder) { m_editorFolder = folder; }
    const std::string& GetAliasName() const { return m_aliasNames; }
    const std::string& GetClassNameText() const { return m_className; }
    IKVUnitRef* GetParentRef() const { return m_parent; }
    IKVUnitRef* GetLayerRef() const { return m_layer; }
    // The unit the Layer attribute names, or -1 (read for every unit of a
    // frame's walk, see KVUnitRef::AnyAimed).
    int32_t GetLayerIndex() const {
        return m_layer && KVUnitRef::AnyAimed(KVUnitRef::kLayers) ? m_layer->GetIndex() : -1;
    }
    IKVUnitRef* GetOwnerRef() const { return m_owner; }
    KVUnitRefArray* GetCameras() { return &m_cameras; }
    // The units filed with this owner, in the order they came.
    std::vector<int32_t> GetOwnedUnits() const;
    int32_t GetRefCount() const { return m_refCount; }
    size_t GetListenerCount() const { return m_listeners.Size(); }
    // Value boxes of the class's storage-kind-2 attributes, in order.
    std::vector<std::unique_ptr<IKVAttributeLua>>& GetComponents() { return m_components; }
    // Shader parameter lists: made for a shader program, freed with their
    // entries; applied to the program; filled from the shader's description
    // file (Load also applies, Reload reads only for a path).
    static KVShaderParamList* NewShaderParamList(IKVShaderProgram** program);
    static void FreeShaderParamList(KVShaderParamList* list);
    void ApplyShaderParams(const KVShaderParamList& list);
    void LoadShaderParams(KVShaderParamList* list, const std::string& shaderPath);
    void ReloadShaderParams(KVShaderParamList* list, const std::string& shaderPath);
    // Loads the pixel (or vertex) shader of the path through the 3D device
    // while the unit is enabled and applies the list to it; the shader
    // object (its program face in *program), or null when nothing loaded.
    IKVUnknownRef* LoadShaderObject(const std::string& path, bool pixel, KVShaderParamList* list,
                                    IKVShaderProgram** program);
    // The parameter table: null until the first parameter is added.
    KVUnitParameters* GetParameters() { return m_parameters.get(); }
    int32_t AddParameter(const std::string& name, uint32_t kind, uint32_t count, KVParameterChanged changed,
                         void* user);

protected:
    ~KVUnit() override;

private:
    friend class KVUnitWatch;
    struct Delegate {
        std::string eventName;
        int32_t unitIndex;
        // The serial of the unit at the index when the delegate was added
        // (0: none was): a unit made later at that index is not the target.
        uint32_t serial;
    };

    static int32_t s_classIndex;
    static bool s_quietReparent;
    static bool s_enableDuringClose;
    static uint32_t s_handlerAttachments;
    static void RegisterAttributes(int32_t classIndex);
    static void RegisterScriptMembers(int32_t classIndex);

    // The enable machinery: apply compares the state with the one asked
    // for; switch carries a change out over the subtree. Units that became
    // enabled are collected in order for their "OnEnable". The walk runs
    // without recursion (KVUnitEnable.cpp).
    struct EnableWalk;
    void Apply(std::vector<int32_t>* enabled);
    // One unit's apply: its state and events; the walk goes on to its
    // children when it switched.
    void ApplyOwn(EnableWalk& walk);
    // One unit's switch before its children: false when the walk does not
    // go down from it (the unit released itself and may be gone, or an
    // enable waits for its "OnDisable" to return).
    bool Switch(std::vector<int32_t>* enabled);
    // One unit's switch after its children.
    void EndSwitch();
    // Raises an event without arguments; 4 when the script has none.
    int32_t RaiseEvent(const char* name, KVScriptResult* result = nullptr);
    bool ComputeVisible();
    // Visits the unit and the units below it, parents first; stops and
    // answers true as soon as a visit answers true.
    bool WalkTree(const std::function<bool(KVUnit*)>& visit);
    void RemoveChildRef(int32_t unitIndex);
    // The unit at that index is this unit or lies below it.
    bool IsDescendant(int32_t unitIndex);
    // The unit at that index is this unit or one of its ancestors.
    bool IsAncestorOrSelf(int32_t unitIndex);
    void DetachChild(int32_t unitIndex);
    void TellListenersClosed();
    // The parameter table of a record; merges the stored values into the
    // unit's own parameters.
    int32_t ReadParameterTable(uint32_t recordEnd);
    // Takes the list's parameters out of the table and empties the list.
    void ClearShaderParams(KVShaderParamList* list);
    void ReadShaderDescription(KVShaderParamList* list, const std::string& shaderPath);
    // Leaves the owner's owned list.
    void LeaveOwner();
    // Release with a count of one or less: the unit goes away.
    int32_t ReleaseLast();
    // The end of a unit whose close is over: its watchers see it deleted at
    // once; its memory goes at once too, or, while a native function called
    // by a script runs, when that call returns (KVDeferredDeletes.h): the
    // native may still hold the unit a script's finalizer closed.
    static void Delete(KVUnit* unit);
    // A close without recursion (KVUnit.cpp), and the part of a close that
    // follows the closes of the units it releases.
    struct CloseWalk;
    static CloseWalk* s_closeWalk;
    static uint32_t NextSerial();
    void EndClose();
    // Gives up the unit's own references.
    void ReleaseReferences();

    // What every frame's update and walks of the scene read comes first,
    // together, in as few cache lines as it fits: those walks meet thousands
    // of units one after another (see Prefetch).
    int32_t m_refCount = 1;
    int32_t m_index = -1;
    int32_t m_classIndex = -1;
    uint32_t m_flags = KVUNIT_DEFAULT_FLAGS;
    bool m_enabled = false;
    bool m_parentEnabled = false;
    bool m_wantedEnabled = true;
    bool m_updateWanted = true;
    bool m_nativeUpdate = false;
    bool m_drawable = false;
    bool m_drawn = false;
    int32_t m_updateGroup = 0;
    int32_t m_drawNumber = -1;
    int32_t m_sceneList = 2;
    // Told apart from every other unit of the run (see GetSerial).
    uint32_t m_serial = NextSerial();
    IKVUnitExternal* m_externalImpl = nullptr;
    IKVUnitRef* m_layer = nullptr;
    KVUnitRefArray m_children;
    KVUnitRefArray m_cameras;
    // The rest.
    std::string m_name;
    std::vector<Delegate> m_delegates;  // newest first
    int32_t FindListedDelegate(const char* eventName);
    IKVUnitRef* m_parent = nullptr;
    std::vector<std::unique_ptr<IKVAttributeLua>> m_components;
    IKVExternal* m_external = nullptr;
    int32_t m_kvlIndex = -1;
    KVListenerList<IKVLinker> m_listeners;
    uint64_t m_uid = 0;
    int32_t m_notifyTarget = -1;
    bool m_inQuery = false;
    bool m_inPreEnable = false;
    bool m_inDisable = false;
    bool m_closing = false;
    bool m_reenablePending = false;
    bool m_finalRelease = false;
    bool m_enablePending = false;
    // The factory's reference is given up: the unit is going away, and is
    // neither released by the factory again nor switched on again.
    bool m_factoryReferenceDropped = false;
    bool m_goingAway = false;
    static inline uint32_t s_treeChanges = 0;
    bool m_unloading = false;
    // The close mode the unit's close keeps: the factory's when its
    // reference was given up (a holder's last release closes it later);
    // -1 for the factory's mode at the time of the close.
    int32_t m_closeMode = -1;
    // Released by a close under way, which ends this unit's close and
    // deletes it.
    bool m_closeDeferred = false;
    int32_t m_rootSlot = -1;
    std::string m_editorFolder;
    std::string m_className;
    std::string m_aliasNames;
    IKVUnitRef* m_owner = nullptr;
    // Units filed with this owner; -1 where one left. Each owned unit
    // knows its place (m_ownedSlot), so a level whose owned units close
    // before their owner leaves the list in time linear in its length.
    std::vector<int32_t> m_ownedUnits;
    size_t m_ownedHoles = 0;
    int32_t m_ownedSlot = -1;
    void FileOwned(KVUnit* owned);
    void UnfileOwned(KVUnit* owned);
    std::unique_ptr<KVUnitParameters> m_parameters;
    KVUnitWatch* m_watches = nullptr;
};

// Holds a unit for a scope: a close meanwhile (a script's, or a finalizer's
// run by any Lua call that allocates) leaves it closing, and the end of the
// scope ends it (see DropFactoryReference).
class KVUnitHold {
public:
    explicit KVUnitHold(KVUnit* unit) : m_unit(unit) {
        if (m_unit) m_unit->Retain();
    }
    ~KVUnitHold() {
        if (m_unit) m_unit->Release();
    }
    KVUnitHold(const KVUnitHold&) = delete;
    KVUnitHold& operator=(const KVUnitHold&) = delete;

private:
    KVUnit* m_unit;
};

} // namespace kvl
