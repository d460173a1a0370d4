// References between units: binding, dropping with the target, arrays that
// close their gaps, clones and pending links.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/KVTestUnits.h"
#include "units/IKVUnitRef.h"
#include "units/KVUnitRef.h"

using namespace kvl;
using kvtest::KVTestUnits;

namespace {

// A unit that hears about the references its attributes hold.
class Holder : public KVUnit {
public:
    static KVUnit* Create() { return new Holder; }
    void OnReferenceDropped(IKVUnitRef* ref) override { dropped.push_back(ref); }
    std::vector<IKVUnitRef*> dropped;
};

TEST(KVUnitRefTest, ArraysDropTheElementsOfAClosedTargetAndRenumberTheRest) {
    KVTestUnits units;
    KVUnitFactory& factory = units.Factory();
    int32_t holderClass = units.RegisterClass("Holder", 0x484F4C44ull, &Holder::Create);
    KVUnit* made = nullptr;
    ASSERT_EQ(factory.CreateUnit(holderClass, &made, KVCREATE_RUNTIME, -1, 0), KV_OK);
    auto* holder = static_cast<Holder*>(made);
    KVUnit* a = units.Create();
    KVUnit* b = units.Create();
    KVUnit* c = units.Create();
    KVUnitRefArray* cameras = holder->GetCameras();
    for (KVUnit* unit : {a, b, c}) {
        IKVUnitRef* ref = factory.MakeUnitRef(holder->GetIndex(), &KVUnit::kCamerasId);
        ref->SetIndex(unit->GetIndex());
        cameras->Append(ref);
    }
    auto* last = static_cast<KVUnitRef*>(cameras->At(2));
    EXPECT_EQ(last->GetArrayPosition(), 2);
    b->Release();
    ASSERT_EQ(cameras->Size(), 2u);
    EXPECT_EQ(cameras->At(0)->GetIndex(), a->GetIndex());
    EXPECT_EQ(cameras->At(1), last);
    EXPECT_EQ(last->GetArrayPosition(), 1);
    // The holder heard of the drop while the reference still lived.
    EXPECT_EQ(holder->dropped.size(), 1u);
}

// A holder unit made at run time among the units.
Holder* MakeHolder(KVTestUnits& units) {
    int32_t holderClass = units.RegisterClass("Holder", 0x484F4C44ull, &Holder::Create);
    KVUnit* made = nullptr;
    units.Factory().CreateUnit(holderClass, &made, KVCREATE_RUNTIME, -1, 0);
    return static_cast<Holder*>(made);
}

// The orders in which the targets of a 40-element array close: first to
// last, last to first, from the middle outwards, every other one first.
std::vector<std::vector<size_t>> CloseOrders() {
    constexpr size_t kCount = 40;
    std::vector<size_t> forward, backward, middleOut, alternate;
    for (size_t i = 0; i < kCount; ++i) {
        forward.push_back(i);
        backward.push_back(kCount - 1 - i);
        middleOut.push_back(i % 2 ? kCount / 2 + (i - 1) / 2 : kCount / 2 - 1 - i / 2);
    }
    for (size_t start : {size_t(0), size_t(1)})
        for (size_t i = start; i < kCount; i += 2) alternate.push_back(i);
    return {forward, backward, middleOut, alternate};
}

// Whatever order the targets close in, the array keeps the rest in order,
// each element at the position it reports, and the holder hears of each
// drop once.
TEST(KVUnitRefTest, ArraysKeepOrderAndPositionsWhateverOrderTheTargetsCloseIn) {
    for (const std::vector<size_t>& order : CloseOrders()) {
        KVTestUnits units;
        KVUnitFactory& factory = units.Factory();
        Holder* holder = MakeHolder(units);
        ASSERT_NE(holder, nullptr);
        std::vector<KVUnit*> targets;
        KVUnitRefArray* cameras = holder->GetCameras();
        for (size_t i = 0; i < order.size(); ++i) {
            targets.push_back(units.Create());
            IKVUnitRef* ref = factory.MakeUnitRef(holder->GetIndex(), &KVUnit::kCamerasId);
            ref->SetIndex(targets.back()->GetIndex());
            cameras->Append(ref);
        }
        std::vector<int32_t> left;
        for (KVUnit* t : targets) left.push_back(t->GetIndex());
        for (size_t closed : order) {
            const int32_t index = targets[closed]->GetIndex();
            targets[closed]->Release();
            left.erase(std::find(left.begin(), left.end(), index));
            ASSERT_EQ(cameras->Size(), left.size());
            for (size_t i = 0; i < left.size(); ++i) {
                auto* ref = static_cast<KVUnitRef*>(cameras->At(i));
                ASSERT_EQ(ref->GetIndex(), left[i]);
                ASSERT_EQ(ref->GetArrayPosition(), int32_t(i));
            }
        }
        EXPECT_EQ(holder->dropped.size(), order.size());
    }
}

// References to one unit leave its listeners in any order, and the unit's
// close drops the rest in the order they came.
TEST(KVUnitRefTest, ListenersLeaveInAnyOrderAndTheRestHearOfTheCloseInOrder) {
    for (const std::vector<size_t>& order : CloseOrders()) {
        KVTestUnits units;
        KVUnitFactory& factory = units.Factory();
        Holder* holder = MakeHolder(units);
        ASSERT_NE(holder, nullptr);
        KVUnit* target = units.Create();
        std::vector<IKVUnitRef*> refs;
        for (size_t i = 0; i < order.size(); ++i) {
            refs.push_back(factory.MakeUnitRef(holder->GetIndex(), &KVUnit::kLayerId));
            refs.back()->SetIndex(target->GetIndex());
        }
        ASSERT_EQ(target->GetListenerCount(), order.size());
        // Half of them let go, in the order given.
        std::vector<bool> released(order.size(), false);
        for (size_t k = 0; k < order.size() / 2; ++k) {
            refs[order[k]]->Release();
            released[order[k]] = true;
        }
        EXPECT_EQ(target->GetListenerCount(), order.size() - order.size() / 2);
        std::vector<IKVUnitRef*> kept;
        for (size_t i = 0; i < refs.size(); ++i)
            if (!released[i]) kept.push_back(refs[i]);
        target->Release();
        EXPECT_EQ(holder->dropped, kept);
        for (IKVUnitRef* ref : kept) {
            EXPECT_EQ(ref->GetIndex(), -1);
            ref->Release();
        }
    }
}

TEST(KVUnitRefTest, RepointingClonesAndPendingLinks) {
    KVTestUnits units;
    KVUnitFactory& factory = units.Factory();
    KVUnit* target = units.Create();
    IKVUnitRef* ref = factory.MakeUnitRef(-1, &KVUnit::kLayerId);
    EXPECT_EQ(ref->GetIndex(), -1);
    EXPECT_EQ(ref->GetOwner(), nullptr);
    ref->SetIndex(target->GetIndex());
    EXPECT_EQ(*ref->GetUnitUid(), target->GetUid());

    // The same index again reads nothing anew.
    uint64_t first = target->GetUid();
    target->SetUid(first + 1);
    ref->SetIndex(target->GetIndex());
    EXPECT_EQ(*ref->GetUnitUid(), first);

    IKVUnitRef* clone = ref->Clone();
    EXPECT_EQ(clone->GetIndex(), target->GetIndex());
    EXPECT_EQ(*clone->GetAttributeId(), KVUnit::kLayerId);
    EXPECT_EQ(clone->Retain(), 2);
    EXPECT_EQ(clone->Release(), 1);

    // An index that names no unit is kept without a uid.
    ref->SetIndex(42);
    EXPECT_EQ(ref->GetIndex(), 42);
    EXPECT_EQ(*ref->GetUnitUid(), 0u);
    uint64_t none = 0;
    EXPECT_EQ(ref->RegisterLink(&none), KV_OK);
    EXPECT_TRUE(factory.GetPendingLinks().empty());
    uint64_t uid = 77;
    EXPECT_EQ(ref->RegisterLink(&uid), KV_OK);
    EXPECT_EQ(factory.GetPendingLinks().size(), 1u);
    ref->Release();
    factory.ClearPendingLinks();

    target->Release();
    EXPECT_EQ(clone->GetIndex(), -1);
    EXPECT_EQ(*clone->GetUnitUid(), 0u);
    clone->Release();
}

} // namespace
