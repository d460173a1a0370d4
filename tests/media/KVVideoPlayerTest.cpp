// The full-screen video player and its "VideoPlayer" library, over a
// recording movie library, in a whole core whose unit table holds stand-in
// units with script tables.
#include "media/KVVideoPlayer.h"

#include <gtest/gtest.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/IKVThreadFactory.h"
#include "kernel/KVApplication.h"
#include "kernel/KVCore.h"
#include "kernel/KVLog.h"
#include "kernel/KVModules.h"
#include "platform/KVEGLScreen.h"
#include "support/KVFakeUnitTable.h"
#include "support/KVGLDeviceTest.h"
#include "support/KVRecordingCinema.h"
#include "support/KVTestCoreHost.h"
#include "units/KVSerialize.h"

using namespace kvl;
using namespace kvtest;

namespace {

std::vector<std::string> g_errorLines;

// Installed as the log callback in SetUp: keeps only error-level lines, and a null text becomes an
// empty string so the list never holds a null; the third argument is ignored.
void RecordLogLine(const char* text, int32_t level, int32_t) {
    if (level == KVLOG_ERROR) g_errorLines.push_back(text ? text : "");
}

// A zeroed event with only its type set; type 0 is what the recording cinema queues as a movie's
// end, so EndOfMovie sends it too.
SDL_Event EventOfType(uint8_t type) {
    SDL_Event event{};
    event.type = type;
    return event;
}

class VideoPlayerTest : public ::testing::Test {
protected:
    // The order matters: SDL is started before the host, the unit table is created by the module
    // the host registers and must exist before Attach, and the cinema is installed before
    // player->Init so the library's start is recorded as the first call, "Init". Hero is added
    // after StartProject, and the logs and records are cleared last so each test begins with none.
    void SetUp() override {
        g_errorLines.clear();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        host = std::make_unique<KVTestCoreHost>(
            false, [] { KVModules::Instance()->RegisterModule(&KVFakeUnitTable::Create); });
        ASSERT_NE(KVFakeUnitTable::instance, nullptr);
        KVFakeUnitTable::instance->Attach();
        KVLog::Instance()->SetCallback(&RecordLogLine);
        cinema.Install();
        player = new KVVideoPlayer();
        player->Init();
        host->StartProject();
        hero = KVFakeUnitTable::instance->AddUnit("Hero");
        // Relative paths resolve against the project's directory: the asset root.
        KVSerialize::Instance()->LoadProject(host->Root() + "none.kvp");
        g_errorLines.clear();
        // The handler records how many arguments it got, so "OnVideoEnd 0" in the tests means the
        // end is sent with no arguments.
        Run("function Hero.OnVideoEnd(...) TestRecorder.Record('OnVideoEnd ' .. select('#', ...)) end");
        KVTestCoreHost::Errors().clear();
    }
    // Undoes SetUp in reverse: the player goes before the host that holds its library, then SDL;
    // deleting a null player, as PlayerGoneLeavesTheFunctionsHarmless leaves it, does nothing.
    void TearDown() override {
        delete player;
        host.reset();
        SDL_Quit();
    }

    void Run(const std::string& code) {
        std::string error;
        ASSERT_TRUE(host->Run(code, &error)) << error;
    }
    // Tests compare this with "table", "boolean true", or an empty string when the call failed.
    std::string Describe(const std::string& expression) { return host->Describe(expression); }
    static std::vector<std::string>& Events() { return KVTestCoreHost::Records(); }
    static std::vector<std::string>& Errors() { return KVTestCoreHost::Errors(); }
    // Substring match over every script error, so a case needs only part of the message.
    bool HasScriptError(const std::string& part) const {
        return std::any_of(Errors().begin(), Errors().end(),
                           [&](const std::string& e) { return e.find(part) != std::string::npos; });
    }
    // The calls after the library's start.
    std::vector<std::string> Calls() const {
        // Skips calls[0], the "Init" SetUp's player->Init recorded; calls is never empty after
        // SetUp, so begin() + 1 stays in range.
        return std::vector<std::string>(cinema.calls.begin() + 1, cinema.calls.end());
    }
    void Tap() {
        SDL_Event tap = EventOfType(SDL_MOUSEBUTTONDOWN);
        player->HandleEvent(&tap);
    }
    void EndOfMovie() {
        SDL_Event end = EventOfType(0);
        player->HandleEvent(&end);
    }

    std::unique_ptr<KVTestCoreHost> host;
    KVRecordingCinema cinema;
    KVVideoPlayer* player = nullptr;
    // Unit index of Hero, set in SetUp; -1 before that.
    int32_t hero = -1;
};

TEST_F(VideoPlayerTest, InitStartsTheLibraryAndPublishesPlayAndStop) {
    EXPECT_EQ(cinema.calls, (std::vector<std::string>{"Init"}));
    EXPECT_EQ(host->TableKeys("VideoPlayer"), (std::vector<std::string>{"Play", "Stop"}));
    EXPECT_FALSE(player->IsPlaying());
}

TEST_F(VideoPlayerTest, PlayLoadsTheResolvedPathAndAnswersItsLastArgument) {
    EXPECT_EQ(Describe("VideoPlayer.Play('movies/intro.ogg', Hero)"), "table");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Load file://" + host->Root() + "movies/intro.ogg", "Play"}));
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_EQ(player->GetUnitIndex(), hero);
    EXPECT_TRUE(Errors().empty());

    Run("options = {allow_skip = false}");
    player->StopPlayback();
    EXPECT_EQ(Describe("VideoPlayer.Play('intro.ogg', Hero, options) == options"), "boolean true");
}

TEST_F(VideoPlayerTest, ArgumentErrorsStartNothing) {
    struct Case {
        const char* call;
        const char* error;
    };
    // Fewer than two arguments is a count error; a second argument that is nil or a table with no
    // unit is a bad argument #2. Neither loads anything.
    const Case cases[] = {
        {"VideoPlayer.Play('intro.ogg')", "Invalid number of arguments"},
        {"VideoPlayer.Play()", "Invalid number of arguments"},
        {"VideoPlayer.Play('intro.ogg', nil)", "Bad or missing argument (Arg #2)"},
        {"VideoPlayer.Play('intro.ogg', {})", "Bad or missing argument (Arg #2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Cleared per case so HasScriptError sees only this call's error.
        Errors().clear();
        EXPECT_EQ(Describe(c.call), "");
        EXPECT_TRUE(HasScriptError(c.error));
        EXPECT_FALSE(player->IsPlaying());
        EXPECT_TRUE(Calls().empty());
    }
}

TEST_F(VideoPlayerTest, SecondPlayWhilePlayingIsAnErrorAndTheFirstGoesOn) {
    Run("VideoPlayer.Play('a.ogg', Hero)");
    EXPECT_EQ(Describe("VideoPlayer.Play('b.ogg', Hero)"), "");
    EXPECT_TRUE(HasScriptError("video is already playing"));
    EXPECT_TRUE(player->IsPlaying());
    // Two calls, the first movie's Load and Play: the refused Play reached no library.
    EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(VideoPlayerTest, RefusedFileLogsTheScriptsPathAndALaterPlayWorks) {
    // A load result of 0 makes the cinema refuse the file; the logged line names the path as the
    // script gave it, not the resolved URL, and no end event follows a start that never happened.
    cinema.loadResult = 0;
    EXPECT_EQ(Describe("VideoPlayer.Play('movies/missing.ogg', Hero)"), "");
    EXPECT_EQ(g_errorLines, (std::vector<std::string>{"Unable to start video movies/missing.ogg"}));
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Load file://" + host->Root() + "movies/missing.ogg"}));
    EXPECT_TRUE(Events().empty());

    // Restoring the result shows the refusal left the player idle and ready for another Play.
    cinema.loadResult = 1;
    EXPECT_EQ(Describe("VideoPlayer.Play('movies/intro.ogg', Hero)"), "table");
    EXPECT_TRUE(player->IsPlaying());
}

TEST_F(VideoPlayerTest, TapStopsUnlessSkippingIsOff) {
    struct Case {
        const char* options;
        bool tapStops;
    };
    // No options, an empty table and allow_skip = true all let a tap stop the movie; only
    // allow_skip = false makes it wait for the movie's end.
    const Case cases[] = {{"", true}, {", {}", true}, {", {allow_skip = true}", true}, {", {allow_skip = false}", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Events().clear();
        // Keeps only "Init", so each case's Calls() list starts empty.
        cinema.calls.resize(1);
        Run(std::string("VideoPlayer.Play('intro.ogg', Hero") + c.options + ")");
        ASSERT_TRUE(player->IsPlaying());
        Tap();
        EXPECT_EQ(player->IsPlaying(), !c.tapStops);
        if (!c.tapStops) {
            EXPECT_TRUE(Events().empty());
            EndOfMovie();
        }
        EXPECT_FALSE(player->IsPlaying());
        // Whichever way it ended, the library saw one Stop and the unit one end event.
        EXPECT_EQ(Calls(), (std::vector<std::string>{"Load file://" + host->Root() + "intro.ogg", "Play", "Stop"}));
        EXPECT_EQ(Events(), (std::vector<std::string>{"OnVideoEnd 0"}));
    }
}

// Once the tap has ended the movie, the later end, tap and script Stop each find it idle: one
// event, one "Stop" in the library's calls.
TEST_F(VideoPlayerTest, EndingTwiceSendsOneEvent) {
    Run("VideoPlayer.Play('intro.ogg', Hero)");
    Tap();
    EndOfMovie();
    Tap();
    Run("VideoPlayer.Stop()");
    EXPECT_EQ(Events(), (std::vector<std::string>{"OnVideoEnd 0"}));
    EXPECT_EQ(std::count(cinema.calls.begin(), cinema.calls.end(), "Stop"), 1);
}

TEST_F(VideoPlayerTest, StopWhileIdleDoesNothingAndWhilePlayingEndsOnce) {
    Run("VideoPlayer.Stop()");
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(Calls().empty());

    // Stop ignores any arguments it is given, raising no error.
    Run("VideoPlayer.Play('intro.ogg', Hero) VideoPlayer.Stop(1, 2, 3)");
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(Events(), (std::vector<std::string>{"OnVideoEnd 0"}));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(VideoPlayerTest, OtherEventsAreIgnored) {
    Run("VideoPlayer.Play('intro.ogg', Hero)");
    // Key, button release, motion and activation events all leave the movie playing; only a button
    // press and type 0 act.
    for (uint8_t type : {SDL_KEYDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEMOTION, SDL_ACTIVEEVENT}) {
        SDL_Event event = EventOfType(type);
        player->HandleEvent(&event);
    }
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_TRUE(Events().empty());
}

TEST_F(VideoPlayerTest, EndOfMovieArrivesThroughSDLsQueue) {
    Run("VideoPlayer.Play('intro.ogg', Hero)");
    // The cinema's end goes through SDL's own queue, and the polled event is handed over as the
    // main loop would.
    ASSERT_TRUE(KVRecordingCinema::EndMovie());
    SDL_Event event;
    ASSERT_EQ(SDL_PollEvent(&event), 1);
    EXPECT_EQ(event.type, 0);
    player->HandleEvent(&event);
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(Events(), (std::vector<std::string>{"OnVideoEnd 0"}));
}

// The unit may be closed while its movie plays: the end reaches nobody.
TEST_F(VideoPlayerTest, UnitClosedDuringTheMovieGetsNothing) {
    Run("VideoPlayer.Play('intro.ogg', Hero)");
    // Marking the unit gone after Play: the player still stops the library, but sends no end
    // event.
    KVFakeUnitTable::instance->Units().At(hero).exists = false;
    EndOfMovie();
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Calls().back(), "Stop");
}

TEST_F(VideoPlayerTest, PlayerGoneLeavesTheFunctionsHarmless) {
    // With the player gone Play answers nothing and Stop runs without raising an error; the
    // library sees nothing after Init.
    delete player;
    player = nullptr;
    EXPECT_EQ(Describe("VideoPlayer.Play('intro.ogg', Hero)"), "");
    Run("VideoPlayer.Stop()");
    EXPECT_EQ(cinema.calls, (std::vector<std::string>{"Init"}));
}

// The main loop around a movie: what each frame did, in order.
std::vector<std::string> g_frames;

// Counts the frames: queues the movie's end in the third and quit in the fifth.
class FrameModule : public IKVModuleExt {
public:
    static IKVModuleExt* Create(const KVModuleCreateInfo*) { return new FrameModule(); }
    int32_t Init(int32_t) override { return 0; }
    int32_t Release(int32_t) override { return 0; }
    uint64_t GetId() override { return 0x00F4A3E000000001ull; }
    int32_t GetPriority() override { return 1; }
    // Reads the player through its singleton every frame, so the journal shows whether each update
    // ran during the movie. Frame 3 queues the end, frame 5 pushes SDL_QUIT, so the expected
    // journal holds five updates.
    int32_t Update(float) override {
        KVVideoPlayer* player = KVVideoPlayer::Instance();
        g_frames.push_back(player && player->IsPlaying() ? "update playing" : "update");
        ++m_frames;
        if (m_frames == 3) KVRecordingCinema::EndMovie();
        if (m_frames == 5) {
            SDL_Event quit = EventOfType(SDL_QUIT);
            SDL_PushEvent(&quit);
        }
        return 0;
    }

private:
    int32_t m_frames = 0;
};

// Journals the main loop's video sleep instead of sleeping it; other sleeps
// and all threads are the engine's.
class SleepJournal : public IKVThreadFactory {
public:
    // Installs itself as the thread factory for its lifetime, keeping the previous one to delegate
    // to and to restore in the destructor.
    SleepJournal() : m_inner(GetThreadFactory()) { SetThreadFactory(this); }
    ~SleepJournal() override { SetThreadFactory(m_inner); }
    // Threads and critical sections come from the previous factory, or null when there was none.
    IKVThread* CreateThread() override { return m_inner ? m_inner->CreateThread() : nullptr; }
    IKVCriticalSection* CreateCriticalSection() override {
        return m_inner ? m_inner->CreateCriticalSection() : nullptr;
    }
    // Only a sleep of exactly 0.2 seconds is journaled as the video sleep; every sleep, journaled
    // or not, waits 2 ms instead of its length.
    int32_t Sleep(float seconds) override {
        if (seconds == 0.2f) g_frames.push_back("video sleep");
        // Enough for the frame clock to move on.
        SDL_Delay(2);
        return 0;
    }

private:
    IKVThreadFactory* m_inner;
};

// While a movie plays the game steps every frame but nothing renders; the
// movie's end, polled with the frame's events, ends that.
TEST_F(VideoPlayerTest, MainLoopStepsWithoutRenderingWhileAMoviePlays) {
    // Trace: updates 1 to 3 run while playing, each followed by the video sleep; the end queued in
    // update 3 is handled with the next frame's events, so updates 4 and 5 run without it, and the
    // quit in update 5 ends the loop.
    g_frames.clear();
    ASSERT_EQ(KVModules::Instance()->RegisterModule(&FrameModule::Create), KV_OK);
    SleepJournal sleeps;
    host->Core().SetActive(1);
    // The first step measures from here: time passes, so it updates.
    SDL_Delay(2);
    Run("VideoPlayer.Play('intro.ogg', Hero)");
    RunMainLoop();
    EXPECT_EQ(g_frames, (std::vector<std::string>{"update playing", "video sleep", "update playing", "video sleep",
                                                  "update playing", "video sleep", "update", "update"}));
    EXPECT_EQ(Events(), (std::vector<std::string>{"OnVideoEnd 0"}));
    EXPECT_FALSE(player->IsPlaying());
}

// A 32 x 24 screen all red, as a game left it.
void OpenRedScreen() {
    // Red is the colour a pixel left unblanked would read; callers check HasFatalFailure because
    // an ASSERT here returns only from this helper.
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_EQ(ScreenOpen(32, 24), 0);
    KeepGLDriverLoaded();
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The screen is blanked to black once before a movie starts, its alpha
// kept; the game's clear colour and colour mask are as they were
// afterwards, whatever mask the game had.
TEST(VideoPlayerScreen, ClearScreenBlanksAndLeavesTheGamesClearColourAndMask) {
    // The second mask turns off green and alpha writes: the blank must still reach every colour
    // channel, the alpha stays the 255 the red clear left, and the mask is restored as the game
    // set it.
    const GLboolean masks[][4] = {{GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE}, {GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE}};
    for (const auto& gameMask : masks) {
        OpenRedScreen();
        if (HasFatalFailure()) return;
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        glColorMask(gameMask[0], gameMask[1], gameMask[2], gameMask[3]);
        KVVideoPlayer player;
        player.ClearScreen();
        // Filled with 9 so a read that wrote nothing fails.
        uint8_t pixel[4] = {9, 9, 9, 9};
        glReadPixels(16, 12, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_EQ(pixel[0], 0);
        EXPECT_EQ(pixel[1], 0);
        EXPECT_EQ(pixel[2], 0);
        EXPECT_EQ(pixel[3], 255);
        GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(mask[i], gameMask[i]) << "channel " << i;
        GLfloat colour[4] = {0, 0, 0, 0};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
        EXPECT_EQ(colour[0], 0.25f);
        EXPECT_EQ(colour[1], 0.5f);
        EXPECT_EQ(colour[2], 0.75f);
        EXPECT_EQ(colour[3], 1.0f);
        ScreenClose();
        SDL_Quit();
    }
}

// The blank covers the whole screen, though the game's last frame left the
// scissor of a clipped unit on; the scissor stays on.
TEST(VideoPlayerScreen, ClearScreenBlanksTheWholeScreenWhateverScissorIsLeft) {
    OpenRedScreen();
    if (HasFatalFailure()) return;
    glScissor(4, 4, 8, 8);
    glEnable(GL_SCISSOR_TEST);
    KVVideoPlayer player;
    player.ClearScreen();
    // (6, 6) lies inside the 8 x 8 scissor box at (4, 4); the other three points, corners
    // included, lie outside it and must be blanked too.
    for (const auto& at : {std::pair<int, int>{6, 6}, {20, 16}, {0, 0}, {31, 23}}) {
        uint8_t pixel[4] = {9, 9, 9, 9};
        glReadPixels(at.first, at.second, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_EQ(pixel[0], 0) << at.first << ", " << at.second;
    }
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    ScreenClose();
    SDL_Quit();
}

} // namespace
