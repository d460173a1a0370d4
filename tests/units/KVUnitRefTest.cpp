// References between units: binding, dropping with the target, arrays that
// close their gaps, clones and pending links.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/KVTestUnits.h"
#include "units/IKVUnitRef.h"
#include "units/KVUnitRef.h"
#include "units/KVUnitRefArray.h"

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

// Targets closed in a run, with no read between: a copy of the array, and
// the positions its references report, list the rest in order.
TEST(KVUnitRefTest, ArraysCopiedAfterARunOfClosesKeepTheRestInOrder) {
    KVTestUnits units;
    KVUnitFactory& factory = units.Factory();
    Holder* holder = MakeHolder(units);
    ASSERT_NE(holder, nullptr);
    std::vector<KVUnit*> targets;
    KVUnitRefArray* cameras = holder->GetCameras();
    for (size_t i = 0; i < 48; ++i) {
        targets.push_back(units.Create());
        IKVUnitRef* ref = factory.MakeUnitRef(holder->GetIndex(), &KVUnit::kCamerasId);
        ref->SetIndex(targets.back()->GetIndex());
        cameras->Append(ref);
    }
    std::vector<KVUnitRef*> kept;
    for (size_t i = 0; i < targets.size(); ++i)
        if (i % 3 == 0) kept.push_back(static_cast<KVUnitRef*>(cameras->At(i)));
    std::vector<size_t> order;
    for (size_t i = 0; i < targets.size(); ++i)
        if (i % 3) order.push_back(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    for (size_t closed : order) targets[closed]->Release();
    ASSERT_EQ(cameras->Size(), kept.size());
    KVUnitRefArray copy;
    copy.SetOwner(holder->GetIndex(), KVUnit::kCamerasId);
    copy.CloneFrom(*cameras);
    ASSERT_EQ(copy.Size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i]->GetArrayPosition(), int32_t(i));
        EXPECT_EQ(cameras->At(i), kept[i]);
        EXPECT_EQ(copy.At(i)->GetIndex(), kept[i]->GetIndex());
    }
}

// A reference that only records what the array tells it and when it is
// released.
class TellingRef : public IKVUnitRef {
public:
    TellingRef(int32_t id, std::vector<int32_t>* releases) : id(id), m_releases(releases) {}
    int32_t Retain() override { return 2; }
    int32_t Release() override {
        ++released;
        m_releases->push_back(id);
        return 0;
    }
    int32_t GetIndex() override { return id; }
    int32_t SetIndex(int32_t) override { return KV_OK; }
    const uint64_t* GetUnitUid() override { return &m_uid; }
    IKVUnitRef* Clone() override { return nullptr; }
    void SetArraySlot(KVUnitRefArray* to, int32_t at) override {
        array = to;
        slot = at;
    }
    void Init(IKVUnit*, const uint64_t*) override {}
    IKVUnit* GetOwner() override { return nullptr; }
    const uint64_t* GetAttributeId() override { return &m_uid; }
    int32_t RegisterLink(const uint64_t*) override { return KV_OK; }

    const int32_t id;
    KVUnitRefArray* array = nullptr;
    int32_t slot = -1;
    int32_t released = 0;

private:
    uint64_t m_uid = 0;
    std::vector<int32_t>* m_releases;
};

// What a case does to an array, one step at a time: remove an element by
// the slot it was told ('r', its id), remove at a position ('p'), append a
// new element ('a'), or read the whole array through positions ('c').
struct ArrayStep {
    char what;
    size_t value;
};

struct ArrayCase {
    std::string name;
    size_t count;
    std::vector<ArrayStep> steps;
};

std::vector<ArrayCase> RemovalCases() {
    constexpr size_t kCount = 60;
    std::vector<size_t> ids(kCount);
    std::iota(ids.begin(), ids.end(), size_t(0));
    std::vector<size_t> shuffled = ids;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    auto removals = [](const std::vector<size_t>& order, size_t readEvery) {
        std::vector<ArrayStep> steps;
        for (size_t k = 0; k < order.size(); ++k) {
            steps.push_back({'r', order[k]});
            if (readEvery && (k + 1) % readEvery == 0) steps.push_back({'c', 0});
        }
        return steps;
    };
    std::vector<size_t> backward(ids.rbegin(), ids.rend());
    std::vector<size_t> middleOut;
    for (size_t i = 0; i < kCount; ++i)
        middleOut.push_back(i % 2 ? kCount / 2 + (i - 1) / 2 : kCount / 2 - 1 - i / 2);
    // The second element, again and again: the first one stays.
    std::vector<size_t> second(ids.begin() + 1, ids.end());
    std::vector<ArrayCase> cases = {
        {"front", kCount, removals(ids, 0)},
        {"front, read each", kCount, removals(ids, 1)},
        {"back", kCount, removals(backward, 0)},
        {"back, read each", kCount, removals(backward, 1)},
        {"middle out", kCount, removals(middleOut, 0)},
        {"middle out, read each", kCount, removals(middleOut, 1)},
        {"second, read each", kCount, removals(second, 1)},
        {"shuffled", kCount, removals(shuffled, 0)},
        {"shuffled, read each", kCount, removals(shuffled, 1)},
        {"shuffled, read every seventh", kCount, removals(shuffled, 7)},
    };
    // Bullets: shuffled removals with an element fired and the array read
    // now and then, ending with the fired ones removed too.
    ArrayCase bullets{"shuffled with appends and reads", kCount, {}};
    size_t next = kCount;
    std::vector<size_t> fired;
    for (size_t k = 0; k < shuffled.size(); ++k) {
        bullets.steps.push_back({'r', shuffled[k]});
        if (k % 3 == 2) {
            bullets.steps.push_back({'a', 0});
            fired.push_back(next++);
        }
        if (k % 11 == 10) bullets.steps.push_back({'c', 0});
    }
    for (size_t id : fired) bullets.steps.push_back({'r', id});
    cases.push_back(bullets);
    // Positional removals among holes: every fourth element by slot, then
    // near the middle again and again, then the first.
    ArrayCase positional{"positions among holes", kCount, {}};
    for (size_t i = 1; i < kCount; i += 4) positional.steps.push_back({'r', i});
    for (size_t k = 0; k < 20; ++k) positional.steps.push_back({'p', (kCount - 15 - k) / 2});
    positional.steps.push_back({'c', 0});
    for (size_t k = 0; k < 10; ++k) positional.steps.push_back({'p', 0});
    cases.push_back(positional);
    return cases;
}

// Removals from anywhere, in runs or with reads in between: after each step
// the array holds the elements left, in order, each told its slot (the one
// Remove finds it by) and each removed one released once and told it lies
// nowhere; releasing the rest goes last to first.
TEST(KVUnitRefTest, ArraysKeepElementsOrderAndToldSlotsWhateverOrderTheyLeaveIn) {
    for (const ArrayCase& c : RemovalCases()) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> releases;
        std::vector<std::unique_ptr<TellingRef>> refs;
        std::vector<TellingRef*> left;
        KVUnitRefArray array;
        auto append = [&] {
            refs.push_back(std::make_unique<TellingRef>(int32_t(refs.size()), &releases));
            array.Append(refs.back().get());
            left.push_back(refs.back().get());
        };
        for (size_t i = 0; i < c.count; ++i) append();
        for (size_t k = 0; k < c.steps.size(); ++k) {
            const ArrayStep& step = c.steps[k];
            SCOPED_TRACE("step " + std::to_string(k));
            if (step.what == 'r') {
                TellingRef* ref = refs[step.value].get();
                const int32_t slot = ref->slot;
                array.Remove(ref, slot);
                left.erase(std::find(left.begin(), left.end(), ref));
                // A removed element's former slot no longer names it.
                array.Remove(ref, slot);
            } else if (step.what == 'p') {
                ASSERT_LT(step.value, left.size());
                array.RemoveAt(step.value);
                left.erase(left.begin() + std::ptrdiff_t(step.value));
            } else if (step.what == 'a') {
                append();
            }
            ASSERT_EQ(array.Size(), left.size());
            ASSERT_EQ(array.Empty(), left.empty());
            std::vector<int32_t> slots;
            for (const auto& ref : refs) {
                const bool in = std::find(left.begin(), left.end(), ref.get()) != left.end();
                ASSERT_EQ(ref->released, in ? 0 : 1) << ref->id;
                ASSERT_EQ(ref->array, in ? &array : nullptr) << ref->id;
                if (in)
                    slots.push_back(ref->slot);
                else
                    ASSERT_EQ(ref->slot, -1) << ref->id;
            }
            std::sort(slots.begin(), slots.end());
            ASSERT_TRUE(std::adjacent_find(slots.begin(), slots.end()) == slots.end());
            // Another element's slot does not name this one.
            if (left.size() > 1) {
                array.Remove(left.front(), left.back()->slot);
                ASSERT_EQ(array.Size(), left.size());
            }
            if (step.what == 'c') {
                for (size_t i = 0; i < left.size(); ++i) {
                    ASSERT_EQ(array.PositionOfSlot(left[i]->slot), int32_t(i));
                    ASSERT_EQ(array.At(i), left[i]);
                }
                ASSERT_EQ(array.At(left.size()), nullptr);
            }
        }
        const std::vector<int32_t> before = releases;
        array.ReleaseAll();
        EXPECT_TRUE(array.Empty());
        std::vector<int32_t> expected = before;
        for (auto it = left.rbegin(); it != left.rend(); ++it) expected.push_back((*it)->id);
        EXPECT_EQ(releases, expected);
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
