#include "KVFakeUnitTable.h"

#include "KVLua/KVLua.h"

#include "units/IKVUnitRef.h"

namespace kvtest {

namespace {

class FakeUnitRef : public kvl::KVRefCounted<kvl::IKVUnitRef> {
public:
    int32_t GetIndex() override { return m_index; }
    int32_t SetIndex(int32_t index) override {
        m_index = index;
        return kvl::KV_OK;
    }
    const uint64_t* GetUnitUid() override { return &m_uid; }
    // Only the index is copied; the uid is 0 in every FakeUnitRef.
    kvl::IKVUnitRef* Clone() override {
        auto* copy = new FakeUnitRef();
        copy->m_index = m_index;
        return copy;
    }
    void SetArraySlot(kvl::KVUnitRefArray*, int32_t) override {}
    void Init(kvl::IKVUnit*, const uint64_t*) override {}
    kvl::IKVUnit* GetOwner() override { return nullptr; }
    const uint64_t* GetAttributeId() override { return &m_uid; }
    int32_t RegisterLink(const uint64_t*) override { return kvl::KV_OK; }

private:
    int32_t m_index = -1;
    uint64_t m_uid = 0;
};

} // namespace

KVFakeUnitTable* KVFakeUnitTable::instance = nullptr;

kvl::IKVUnitRef* KVFakeUnitTable::MakeUnitRef(int32_t, const uint64_t*) { return new FakeUnitRef(); }

kvl::IKVModuleExt* KVFakeUnitTable::Create(const kvl::KVModuleCreateInfo*) { return new KVFakeUnitTable(); }

KVFakeUnitTable::~KVFakeUnitTable() {
    // This detaches the table first, so Lua holds no pointer to m_units once it is destroyed.
    if (kvl::KVLua* lua = kvl::KVLua::Instance()) lua->SetScriptUnits(nullptr);
    // instance is cleared only when it points at this object.
    if (instance == this) instance = nullptr;
}

void KVFakeUnitTable::Attach() {
    if (kvl::KVLua* lua = kvl::KVLua::Instance()) lua->SetScriptUnits(&m_units);
}

int32_t KVFakeUnitTable::AddUnit(const std::string& name) {
    const int32_t index = m_units.GetUnitIndex(m_units.Add(name, "Unit"));
    kvl::KVLua* lua = kvl::KVLua::Instance();
    // Without a Lua state the unit is still added, but it gets no namespace table.
    if (lua && lua->GetState()) lua->CreateNamespaceTable(name.c_str(), index, false);
    return index;
}

int32_t KVFakeUnitTable::QueryInterface(const kvl::KVInterfaceId& id, void** out) {
    if (id == kvl::IID_IKVUnitFactory) return kvl::AnswerInterface(static_cast<kvl::IKVUnitFactory*>(this), out);
    if (out) *out = nullptr;
    // Any other id gets a null out and 2.
    return 2;
}

int32_t KVFakeUnitTable::RegisterClass(const kvl::KVUnitClassDesc&, int32_t* outClassIndex) {
    if (outClassIndex) *outClassIndex = -1;
    return 1;
}

} // namespace kvtest
