// A level of 5,000 units made at run time in one frame, each named from
// its class and the first free counter (Unit001 ...), and then let go,
// against the same 5,000 units made without a name (both without events,
// so that the figure is the names' alone): naming a unit costs about the
// same however many units of its class are alive.
#include <vector>

#include "KVBench.h"
#include "KVBenchUnits.h"
#include "units/KVUnit.h"
#include "units/KVUnitFactory.h"

namespace {

constexpr int kUnits = 5000;

struct UnitNamesBench {
    int32_t unitClass = -1;
    std::vector<kvl::KVUnit*> made;

    UnitNamesBench() {
        kvbench::UnitState();
        unitClass = kvl::KVUnitFactory::Instance()->FindClassByName("Unit");
        made.reserve(kUnits);
    }

    void Round(int32_t options) {
        kvl::KVUnitFactory* factory = kvl::KVUnitFactory::Instance();
        for (int i = 0; i < kUnits; ++i) {
            kvl::KVUnit* unit = nullptr;
            factory->CreateUnit(unitClass, &unit, options, -1, 0);
            made.push_back(unit);
        }
        for (kvl::KVUnit* unit : made)
            if (unit) unit->Release();
        made.clear();
    }
};

UnitNamesBench& Bench() {
    return kvbench::Lazy<UnitNamesBench>();
}

kvbench::Figure UnitNamesFigure() {
    kvbench::Figure f;
    f.name = "5,000 run-time units made in one frame, each named Unit001 ... Unit5000, then let go";
    f.baselineName = "the same units made without a name";
    f.target = 3.0;
    f.baseline = [] { Bench().Round(kvl::KVCREATE_RUNTIME | kvl::KVCREATE_NO_NAME); };
    f.subject = [] { Bench().Round(kvl::KVCREATE_RUNTIME | kvl::KVCREATE_NO_EVENTS); };
    return f;
}

} // namespace

KV_BENCH_FIGURE(UnitNamesFigure);
