/*
 * Builds test input files by running outside tools (ffmpeg, sox piped into oggenc, oggdec) through
 * the shell and reading back what they wrote. Every tool run goes through MakeWithTool, which puts
 * a fresh temporary path from ToolPath in place of "{out}", reads that file only when the command
 * exits 0, and then deletes it. FfmpegQuadrantMovie builds a lavfi filter string for FfmpegMovie,
 * and both Oggenc helpers share OggencSynth. OggdecSamples first writes its input to its own
 * temporary file, then decodes it through MakeWithTool.
 */
#include "KVToolFiles.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kvtest {

namespace {

// A fresh path in the tools' temporary directory.
std::string ToolPath(const char* stem, const std::string& extension) {
    // The counter is shared by every call, and the process id is added to it, so parallel calls
    // and parallel test processes never share a name; for example, pid 4242 on its third call
    // gives "out-4242-2.ogg".
    static std::atomic<int> counter{0};
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kvtest-tools";
    std::error_code ec;
    // Failures go into ec and are not checked, and a directory that already exists is not an
    // error.
    std::filesystem::create_directories(dir, ec);
    return (dir / (stem + std::string("-") + std::to_string(::getpid()) + "-" + std::to_string(counter++) + extension))
        .string();
}

} // namespace

std::vector<uint8_t> MakeWithTool(const std::string& command, const std::string& extension) {
    const std::string path = ToolPath("out", extension);
    std::error_code ec;
    std::string line = command;
    // 5 is the length of "{out}". Each placeholder becomes the path in single quotes so the shell
    // reads it as one word, and the search starts again beyond the text just inserted.
    for (size_t at = line.find("{out}"); at != std::string::npos; at = line.find("{out}", at + path.size()))
        line.replace(at, 5, "'" + path + "'");
    std::vector<uint8_t> bytes;
    // A nonzero status leaves the result empty, even when the tool wrote part of a file.
    if (std::system(line.c_str()) == 0) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The file is removed after both success and failure, and a missing file only sets ec.
    std::filesystem::remove(path, ec);
    return bytes;
}

std::vector<uint8_t> FfmpegMovie(const std::string& video, const std::string& options, const std::string& audio) {
    // -nostdin stops ffmpeg reading the test's input, and -y lets it overwrite the fresh path.
    std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"" + video + "\"";
    if (!audio.empty()) command += " -f lavfi -i \"" + audio + "\"";
    command += " -c:v libtheora " + options;
    command += audio.empty() ? " -an" : " -c:a libvorbis";
    command += " -f ogg {out}";
    return MakeWithTool(command, ".ogg");
}

std::vector<uint8_t> FfmpegQuadrantMovie(uint32_t width, uint32_t height, const std::string& pixelFormat,
                                         double seconds, uint32_t fps) {
    char source[512];
    // The colour source fills the whole frame with the top-left colour, and three filled boxes
    // paint the other quadrants. "iw-iw/2" takes whatever width the left half leaves.
    std::snprintf(source, sizeof source,
                  "color=c=0x%06X:s=%ux%u:r=%u:d=%g,"
                  "drawbox=x=iw/2:y=0:w=iw-iw/2:h=ih/2:c=0x%06X:t=fill,"
                  "drawbox=x=0:y=ih/2:w=iw/2:h=ih-ih/2:c=0x%06X:t=fill,"
                  "drawbox=x=iw/2:y=ih/2:w=iw-iw/2:h=ih-ih/2:c=0x%06X:t=fill",
                  unsigned(kQuadrantColours[0] & 0xFFFFFFu), unsigned(width), unsigned(height), unsigned(fps),
                  seconds, unsigned(kQuadrantColours[1] & 0xFFFFFFu), unsigned(kQuadrantColours[2] & 0xFFFFFFu),
                  unsigned(kQuadrantColours[3] & 0xFFFFFFu));
    // "-g 1" makes every frame a key frame.
    return FfmpegMovie(source, "-pix_fmt " + pixelFormat + " -q:v 8 -g 1");
}

namespace {

// sox's synthesis, given after "synth <seconds>", through oggenc.
std::vector<uint8_t> OggencSynth(double seconds, uint32_t rate, uint32_t channels, uint32_t serial,
                                 const std::string& synth) {
    char command[320];
    // sox writes 16-bit WAV to standard output with its messages discarded, and oggenc reads it
    // from "-". "%g" prints 1.0 seconds as "1".
    std::snprintf(command, sizeof command,
                  "sox -n -r %u -c %u -b 16 -t wav - synth %g %s 2>/dev/null | oggenc -Q -s %u -o {out} -",
                  unsigned(rate), unsigned(channels), seconds, synth.c_str(), unsigned(serial));
    return MakeWithTool(command, ".ogg");
}

} // namespace

std::vector<uint8_t> OggencNoise(double seconds, uint32_t rate, uint32_t channels, uint32_t serial) {
    return OggencSynth(seconds, rate, channels, serial, "pinknoise vol 0.3");
}

std::vector<uint8_t> OggencTone(double seconds, uint32_t rate, uint32_t channels, uint32_t serial,
                                uint32_t frequency, double volume) {
    // std::to_string gives a volume of 0.3 as "0.300000".
    return OggencSynth(seconds, rate, channels, serial,
                       "sine " + std::to_string(frequency) + " vol " + std::to_string(volume));
}

std::vector<int16_t> OggdecSamples(const std::vector<uint8_t>& ogg) {
    const std::string input = ToolPath("in", ".ogg");
    {
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(ogg.data()), std::streamsize(ogg.size()));
    }
    const std::vector<uint8_t> bytes = MakeWithTool("oggdec -Q -R -o {out} '" + input + "'", ".raw");
    std::error_code ec;
    std::filesystem::remove(input, ec);
    // An odd byte at the end is dropped: 7 bytes give 3 samples.
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return samples;
}

} // namespace kvtest
