// The "VideoPlayer" script functions of the full-screen video player.
#include "KVVideoPlayer.h"

#include <string>

#include "../KVLua/IKVLua.h"
#include "../kernel/IKVLog.h"
#include "../kernel/KVCore.h"
#include "../platform/CIN.h"
#include "../units/IKVSerialize.h"

namespace kvl {
namespace {

// Zero results when either the Lua binding or the player instance is absent.
int LuaPlay() {
    IKVLua* lua = GetLuaBinding();
    KVVideoPlayer* player = KVVideoPlayer::Instance();
    return lua && player ? player->ScriptPlay(*lua) : 0;
}

int LuaStop() {
    if (KVVideoPlayer* player = KVVideoPlayer::Instance()) player->StopPlayback();
    return 0;
}

const KVLuaFunctionEntry kVideoFunctions[] = {
    {"Play", &LuaPlay},
    {"Stop", &LuaStop},
    {nullptr, nullptr},
};

} // namespace

int32_t KVVideoPlayer::GetLuaFunctions(const KVLuaFunctionEntry** out) {
    if (out) *out = kVideoFunctions;
    return KV_OK;
}

int KVVideoPlayer::ScriptPlay(IKVLua& lua) {
    if (lua.CheckArgCount(2, true) != 0) return 0;
    if (m_playing) {
        lua.ReportError("video is already playing");
        return 0;
    }
    const std::string path = lua.ToStdString(1);
    std::string resolved = path;
    if (IKVSerialize* serialize = QueryCoreInterface<IKVSerialize>(IID_IKVSerialize))
        serialize->MakeAbsolutePath(path, &resolved);
    // -1 means the second argument named no unit, which is reported as an argument error.
    const int32_t unitIndex = lua.ToUnit(2);
    if (unitIndex == -1) {
        lua.ArgumentError(2);
        return 0;
    }
    // The unit is set before the movie loads, so it is replaced even when loading then fails.
    m_unit = KVEventUnit(unitIndex);
    m_allowSkip = 1;
    // Skipping stays allowed unless a third argument's "allow_skip" field is read as false.
    if (lua.GetTop() > 2) lua.GetFieldBoolean(3, "allow_skip", &m_allowSkip);
    const std::string url = "file://" + resolved;
    // A nonzero result means the movie loaded; the screen is blanked once before playback starts
    // and m_playing is set.
    if (CIN_LoadCIN(url.c_str()) != 0) {
        ClearScreen();
        CIN_Play();
        m_playing = 1;
        // The value on top of the stack: the last argument given.
        return 1;
    }
    // The log names the path as given by the script, not the resolved path.
    if (IKVLog* log = GetLog()) log->WriteString("Unable to start video " + path, KVLOG_ERROR, 0);
    return 0;
}

} // namespace kvl
