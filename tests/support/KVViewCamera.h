#pragma once
// A camera unit for scene files of game tests that lay the screen out: it
// looks down at the origin from 10 above, -z up on the screen, active, in
// the viewport given (all zero: the whole screen).
#include <cstdint>
#include <string>

#include "support/KVSceneUnitsWriter.h"

namespace kvtest {

struct KVViewport {
    int32_t left, top, right, bottom;
};

void AddViewCamera(KVSceneUnitsWriter* units, const std::string& name, uint64_t uid, const KVViewport& v);

} // namespace kvtest
