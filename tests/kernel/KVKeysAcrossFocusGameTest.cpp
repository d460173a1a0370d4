// Keys held while the window loses the input focus: SDL then releases each
// key it holds with scancode 0. A game sees the very keys it pressed go up,
// and the keys it holds afterwards are its own.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "kernel/KVInput.h"
#include "support/KVEventGame.h"
#include "support/KVSceneUnitsWriter.h"

using namespace kvtest;

namespace {

// X keycodes of q and w, as the window's scancode byte carries them.
constexpr uint8_t kQ = 24;
constexpr uint8_t kW = 25;

TEST(KVKeysAcrossFocusGameTest, KeysReleasedByAFocusLossGoUpWithTheirOwnCodes) {
    KVSceneUnitsWriter units;
    units.AddPlainUnit("Keys", 0x9001, {}, 0x12);
    KVEventGame game;
    game.AddScene("scenes/main.kvl", units, true);
    game.WriteScript("Unit = {}\n"
                     "function Unit.OnCreate() KVInput.RegisterListener(self, {'key_down', 'key_up'}) end\n"
                     "function Unit.OnKeyDown(code) record('down ' .. code) end\n"
                     "function Unit.OnKeyUp(code) record('up ' .. code) end\n");
    ASSERT_TRUE(game.Start());
    game.Step(2);
    kvl::KVInput* input = kvl::KVInput::Instance();
    ASSERT_NE(input, nullptr);

    game.Rig().Key(true, kQ, SDLK_q, 'q');
    game.Rig().Key(true, kW, SDLK_w, 'w');
    game.Step();
    EXPECT_TRUE(input->IsKeyDown(kQ));
    EXPECT_TRUE(input->IsKeyDown(kW));

    // What SDL queues as the focus goes: the releases carry no scancode
    // and no character.
    game.Rig().Focus(false);
    game.Rig().Key(false, 0, SDLK_w);
    game.Rig().Key(false, 0, SDLK_q);
    game.Rig().Focus(true);
    game.Step(2);
    EXPECT_FALSE(input->IsKeyDown(kQ));
    EXPECT_FALSE(input->IsKeyDown(kW));

    // A key held in another window when the focus came, released by SDL
    // as the focus goes again: the game saw no press and sees no release.
    game.Rig().Focus(false);
    game.Rig().Key(false, 0, SDLK_z);
    game.Rig().Focus(true);
    game.Step(2);
    EXPECT_FALSE(input->IsKeyDown(0));

    // Back in the window, q again as usual.
    game.Rig().Key(true, kQ, SDLK_q, 'q');
    game.Step();
    game.Rig().Key(false, kQ, SDLK_q);
    game.Step();
    EXPECT_FALSE(input->IsKeyDown(kQ));

    EXPECT_EQ(game.Eval("table.concat(events, ',')"), "down 24,down 25,up 25,up 24,down 24,up 24");
    EXPECT_TRUE(game.Rig().ScriptErrors().empty()) << game.Rig().ScriptErrors().front();
}

} // namespace
