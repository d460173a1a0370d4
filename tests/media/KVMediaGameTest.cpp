// Movies as a game plays them: "Theora" units stored in a scene file, their
// events heard by a script, stepped and drawn through the program's own
// frame; sounds named as converted projects name them.
#include <gtest/gtest.h>
#include <SDL.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/KVTheora.h"
#include "media/KVUnitSound.h"
#include "media/KVVSPR.h"
#include "support/KVGameRig.h"
#include "support/KVMovieUnitRig.h"
#include "support/KVOggWriter.h"
#include "support/KVPakWriter.h"
#include "support/KVSceneUnitsWriter.h"
#include "support/KVToolFiles.h"
#include "support/KVVsprWriter.h"
#include "units/KVUnit2D.h"
#include "units2d/KVUnitSprite.h"

using namespace kvl;
using namespace kvtest;

namespace {

// A scene of one unit "U" of the class with the values given.
Bytes OneUnitScene(uint64_t classId, const char* className, const std::vector<KVStoredValue>& values) {
    KVSceneUnitsWriter units;
    units.AddClassUnit(classId, className, "U", 1, values);
    return units.Scene(0x20004, KVGameRig::kProjectId);
}

// A silent, looping movie unit on the file, drawn at the scale given.
Bytes MovieScene(const std::string& file, float scale) {
    return OneUnitScene(KVTheora::kClassId, "Theora",
                        {{{KVTheora::kFileId, 3, 1}, KVStored::String(file, true)},
                         {{KVTheora::kNoSoundId, 7, 1}, KVStored::Bool(true)},
                         {{KVUnit2D::kScaleId, 1, 2}, KVStored::F32s({scale, scale})}});
}

} // namespace

// Red, green, blue and yellow quadrant movies by ffmpeg in each chroma
// layout, at a size of whole blocks, an odd size the encoder pads to 32 x 16,
// and 640 x 360 (padded to 640 x 368), each on a screen of the picture's
// size: the own texture has the picture's size, and the screen shows each
// quadrant's colour and the picture up to its last row and column.
TEST(KVMediaGameTest, EveryChromaLayoutShowsItsQuadrantsOnATextureOfThePicturesSize) {
    struct Size {
        int32_t width, height;
    };
    for (const char* format : {"yuv420p", "yuv422p", "yuv444p"}) {
        for (const Size& size : {Size{64, 48}, Size{18, 14}, Size{640, 360}}) {
            SCOPED_TRACE(testing::Message() << format << " " << size.width << "x" << size.height);
            KVGameRig::Options options;
            options.width = size.width;
            options.height = size.height;
            KVGameRig game(options);
            const std::vector<uint8_t> movie = FfmpegQuadrantMovie(uint32_t(size.width), uint32_t(size.height), format);
            ASSERT_FALSE(movie.empty()) << "ffmpeg with libtheora makes this movie";
            game.WriteFile("movies/m.ogg", movie);
            game.AddScene("scenes/main.kvl", MovieScene("movies/m.ogg", 1.0f));
            ASSERT_TRUE(game.Start());
            game.Step(2);
            auto* unit = dynamic_cast<KVUnitSprite*>(game.Find("U"));
            ASSERT_NE(unit, nullptr);
            ASSERT_NE(unit->GetOwnTexture(), nullptr);
            EXPECT_EQ(unit->GetOwnTexture()->GetImageSize()[0], size.width);
            EXPECT_EQ(unit->GetOwnTexture()->GetImageSize()[1], size.height);
            const int32_t xs[2] = {size.width / 4, size.width * 3 / 4};
            const int32_t ys[2] = {size.height / 4, size.height * 3 / 4};
            for (int quadrant = 0; quadrant < 4; ++quadrant) {
                const uint32_t shown = game.Pixel(xs[quadrant % 2], ys[quadrant / 2]);
                EXPECT_TRUE(NearColour(shown, kQuadrantColours[quadrant], 12))
                    << "quadrant " << quadrant << ": " << std::hex << shown;
            }
            // The encoder strays further from the colour in a tiny picture's corner.
            const uint32_t corner = game.Pixel(size.width - 2, size.height - 2);
            EXPECT_TRUE(NearColour(corner, kQuadrantColours[3], 24)) << std::hex << corner;
        }
    }
}

// A looping movie of one frame with a second of sound: once the sound's
// clock has passed the frame, every pass ends on the same frame time and no
// frame falls due. The game still steps its frames and keeps showing the
// picture. A hang is caught by an alarm in the child process.
TEST(KVMediaGameTest, ALoopingMovieWhoseFrameNeverFallsDueHoldsNoFrame) {
    const std::vector<uint8_t> movie =
        FfmpegMovie("color=c=0xFF0000:s=64x48:r=10:d=0.1", "-q:v 8 -ac 2", "sine=f=440:r=44100:d=1");
    ASSERT_FALSE(movie.empty()) << "ffmpeg with libtheora and libvorbis makes this movie";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(60);
            KVGameRig game;
            game.WriteFile("movies/m.ogg", movie);
            game.AddScene("scenes/main.kvl",
                          OneUnitScene(KVTheora::kClassId, "Theora",
                                       {{{KVTheora::kFileId, 3, 1}, KVStored::String("movies/m.ogg", true)}}));
            if (!game.Start()) std::_Exit(2);
            // Three seconds of game frames, the sound mixed in real time.
            for (int frame = 0; frame < 150; ++frame) {
                game.Step();
                SDL_Delay(5);
            }
            std::_Exit(NearColour(game.Pixel(32, 24), 0xFFFF0000u, 12) ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

namespace {

// A sound unit "U" that plays the file once as it is enabled, and a script
// that records its events.
Bytes SoundScene(const std::string& path) {
    return OneUnitScene(KVUnitSound::kClassId, "Sound",
                        {{{KVUnitSound::kSoundId, 3, 1}, KVStored::String(path, true)},
                         {{KVUnitSound::kLoopId, 7, 1}, KVStored::Bool(false)},
                         {{KVUnitSound::kAutoplayId, 7, 1}, KVStored::Bool(true)}});
}

const char* const kSoundListener = "U = {}\n"
                                   "function U.OnPlaySound() TestRecorder.Record('play') end\n"
                                   "function U.OnEndSound() TestRecorder.Record('end') end\n";

} // namespace

// Converted projects name their sounds "*.wav", in any letter case, and ship
// the Ogg file lower-cased: each name plays that file to its end.
TEST(KVMediaGameTest, ASoundNamedWavInAnyCasePlaysItsOggTwin) {
    for (const char* name : {"sounds/MUSIC.WAV", "sounds/Music.Wav", "sounds/music.wav"}) {
        SCOPED_TRACE(name);
        KVGameRig game;
        game.WriteFile("sounds/music.ogg", WriteOggSeconds(0.3));
        game.AddScene("scenes/main.kvl", SoundScene(name));
        game.WriteScript("u.lua", kSoundListener);
        ASSERT_TRUE(game.Start());
        EXPECT_TRUE(game.StepUntil([&] { return game.Records().size() >= 2; }, 200));
        EXPECT_EQ(game.Records(), (std::vector<std::string>{"play", "end"}));
        EXPECT_EQ(game.CountLog("Error loading sound file"), 0u);
        EXPECT_EQ(game.CountLog("Unable to load"), 0u);
    }
}

// A sound made of two oggenc files joined, the second mono at 22050 Hz: the
// sound unit is told it cannot load, with the link named in the log, and
// nothing is played; two links alike play one after the other.
TEST(KVMediaGameTest, AChainedSoundWithALinkOfAnotherFormatIsRefusedNotPlayed) {
    const std::vector<uint8_t> first = OggencNoise(0.3, 44100, 2, 11);
    ASSERT_FALSE(first.empty()) << "sox and oggenc make this sound";
    for (bool alike : {false, true}) {
        SCOPED_TRACE(alike ? "links alike" : "second link mono at 22050 Hz");
        std::vector<uint8_t> chained = first;
        const std::vector<uint8_t> second = alike ? OggencNoise(0.3, 44100, 2, 12) : OggencNoise(0.3, 22050, 1, 12);
        chained.insert(chained.end(), second.begin(), second.end());
        KVGameRig game;
        game.WriteFile("sounds/chain.ogg", chained);
        game.AddScene("scenes/main.kvl", SoundScene("sounds/chain.ogg"));
        game.WriteScript("u.lua", kSoundListener);
        ASSERT_TRUE(game.Start());
        game.StepUntil([&] { return game.Records().size() >= 2; }, 200);
        if (alike) {
            EXPECT_EQ(game.Records(), (std::vector<std::string>{"play", "end"}));
            EXPECT_EQ(game.CountLog("Error loading sound file"), 0u);
            continue;
        }
        EXPECT_TRUE(game.Records().empty());
        EXPECT_EQ(game.CountLog("chain.ogg: link 2 of the sound is 22050 Hz with 1 channel, unlike its first"), 1u);
        EXPECT_EQ(game.CountLog("Error loading sound file"), 1u);
    }
}

// A sound of two links so short that each is one page, on disk and in a
// compressed pak, streamed and loaded whole: the unit's Length is both
// links', and it plays to its end.
TEST(KVMediaGameTest, AChainOfOnePageLinksIsAsLongAsBothAndPlaysToItsEnd) {
    std::vector<uint8_t> chained = OggencTone(0.5, 44100, 2, 21, 1000, 0.1);
    const std::vector<uint8_t> second = OggencTone(0.5, 44100, 2, 22, 300, 0.4);
    ASSERT_FALSE(chained.empty() || second.empty()) << "sox and oggenc make these sounds";
    chained.insert(chained.end(), second.begin(), second.end());
    for (bool inPak : {false, true}) {
        for (bool streamed : {false, true}) {
            SCOPED_TRACE(testing::Message() << (inPak ? "in a compressed pak" : "on disk")
                                            << (streamed ? ", streamed" : ", loaded whole"));
            KVGameRig game;
            if (inPak) {
                KVPakWriter pak;
                pak.Add("sounds/chain.ogg", std::string(chained.begin(), chained.end()));
                game.AddPak("main", pak, true, true);
            } else {
                game.WriteFile("sounds/chain.ogg", chained);
            }
            KVSceneUnitsWriter units;
            units.AddClassUnit(KVUnitSound::kClassId, "Sound", "U", 1,
                               {{{KVUnitSound::kStreamedId, 7, 1}, KVStored::Bool(streamed)},
                                {{KVUnitSound::kSoundId, 3, 1}, KVStored::String("sounds/chain.ogg", true)},
                                {{KVUnitSound::kLoopId, 7, 1}, KVStored::Bool(false)},
                                {{KVUnitSound::kAutoplayId, 7, 1}, KVStored::Bool(true)}});
            game.AddScene("scenes/main.kvl", units.Scene(0x20004, KVGameRig::kProjectId));
            game.WriteScript("u.lua", kSoundListener);
            ASSERT_TRUE(game.Start());
            game.Run("TestRecorder.Record(string.format('%.2f', U.Length))");
            game.StepUntil([&] { return game.Records().size() >= 3; }, 400);
            EXPECT_EQ(game.Records(), (std::vector<std::string>{"1.00", "play", "end"}));
        }
    }
}

// A movie unit whose track the device cannot take names its channel count
// in the log as a sentence does, and plays silently.
TEST(KVMediaGameTest, AMovieTrackOfOtherChannelsIsNamedInTheLog) {
    struct Case {
        const char* channels;
        const char* line;
    };
    const Case cases[] = {
        {"1", "movies/m.ogg: sound of 44100 Hz and 1 channel is not played (44100 Hz stereo only)"},
        {"6", "movies/m.ogg: sound of 44100 Hz and 6 channels is not played (44100 Hz stereo only)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const std::vector<uint8_t> movie = FfmpegMovie("testsrc2=s=64x48:r=15:d=0.5", std::string("-q:v 8 -ac ") + c.channels,
                                                       "sine=frequency=440:sample_rate=44100:duration=0.5");
        ASSERT_FALSE(movie.empty()) << "ffmpeg with libtheora and libvorbis makes this movie";
        KVGameRig game;
        game.WriteFile("movies/m.ogg", movie);
        game.AddScene("scenes/main.kvl", OneUnitScene(KVTheora::kClassId, "Theora",
                                                      {{{KVTheora::kFileId, 3, 1}, KVStored::String("movies/m.ogg", true)},
                                                       {{KVTheora::kLoopId, 7, 1}, KVStored::Bool(false)}}));
        ASSERT_TRUE(game.Start());
        game.Step(2);
        EXPECT_EQ(game.CountLog(c.line), 1u);
    }
}

// Movies named in capitals: a movie unit, a video sprite and the full-screen
// player each find a file shipped lower-cased, as every other resource is
// looked up, and a file on disk under the very name they give.
TEST(KVMediaGameTest, MoviesNamedInCapitalsFindTheirFiles) {
    std::ifstream in(std::string(KV_MOVIE_DIR) + "/video.ogg", std::ios::binary);
    const std::vector<uint8_t> movie((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(movie.empty());
    KVVsprSpec sprite;
    sprite.frames.assign(3, std::vector<uint8_t>(16, 7));
    struct Case {
        const char* kind;
        Bytes scene;
        const char* started;
    };
    struct Layout {
        const char* name;
        const char* movie;   // as the game names it
        const char* sprite;
        const char* folder;  // as the files lie on disk
        const char* film;
        const char* vspr;
    };
    const Layout layouts[] = {
        {"shipped lower-cased", "MOVIES/FILM.OGG", "MOVIES/SPRITE.VSPR", "movies", "film.ogg", "sprite.vspr"},
        {"on disk as named", "Movies/Film.OGG", "Movies/Sprite.VSPR", "Movies", "Film.OGG", "Sprite.VSPR"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const Case cases[] = {
            {"Theora", OneUnitScene(KVTheora::kClassId, "Theora", {{{KVTheora::kFileId, 3, 1}, KVStored::String(layout.movie, true)}}),
             "start"},
            {"VideoSprite",
             OneUnitScene(KVVSPR::kClassId, "VideoSprite",
                          {{{KVVSPR::kFileId, 3, 1}, KVStored::String(layout.sprite, true)},
                           {{KVVSPR::kAutoplayId, 7, 1}, KVStored::Bool(true)}}),
             "sprite"},
            {"VideoPlayer", OneUnitScene(KVTheora::kClassId, "Theora", {}), "player"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.kind);
            KVGameRig game;
            game.WriteFile(std::string(layout.folder) + "/" + layout.film, movie);
            game.WriteFile(std::string(layout.folder) + "/" + layout.vspr, WriteVspr(sprite));
            game.AddScene("scenes/main.kvl", c.scene);
            game.WriteScript("u.lua", "U = {}\n"
                                      "function U.OnVideoStart() TestRecorder.Record('start') end\n"
                                      "function U.OnVideoSpriteStart() TestRecorder.Record('sprite') end\n");
            ASSERT_TRUE(game.Start());
            if (std::string(c.kind) == "VideoPlayer")
                game.Run(std::string("if VideoPlayer.Play('") + layout.movie +
                         "', 'U') then TestRecorder.Record('player') end\n"
                         "VideoPlayer.Stop()");
            game.Step(3);
            ASSERT_FALSE(game.Records().empty());
            EXPECT_EQ(game.Records().front(), c.started);
            EXPECT_EQ(game.CountLog("Unable to"), 0u);
        }
    }
}
