#include "kernel/KVFileAsNamed.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/KVPath.h"
#include "support/KVFileTestSupport.h"

using namespace kvl;

// Which file a unit's path opens: the path as written, else its letters
// past the project directory lower-cased; outside the project directory a
// path opens only as written, never half lower-cased.
TEST(KVFileAsNamedTest, APathOpensAsWrittenThenLowerCasedInsideTheProjectOnly) {
    kvtest::PlatformFileLayer layer;
    const std::string root = layer.Base();
    const std::string project = root + "Game/";
    for (const char* file : {"Game/txt/sigA.txt", "Game/txt/only.txt", "Game/txt/Both.txt", "Game/txt/both.txt",
                             "Up/upfile.txt", "Up/UPFIle.txt", "Game/Up/upfile.txt"})
        layer.Dir().WriteFile(file, file);
    struct Case {
        std::string path;
        const char* opened;  // the file read, or null when the open fails
    };
    const Case cases[] = {
        {project + "txt/sigA.txt", "Game/txt/sigA.txt"},
        {project + "TXT/ONLY.TXT", "Game/txt/only.txt"},
        {project + "txt/Both.txt", "Game/txt/Both.txt"},
        {project + "TXT/BOTH.TXT", "Game/txt/both.txt"},
        {project + "txt/SIGA.TXT", nullptr},
        {project + "txt/none.txt", nullptr},
        // Outside the project: as written, or nothing.
        {root + "Up/upfile.txt", "Up/upfile.txt"},
        {root + "Up/UPFILE.TXT", nullptr},
        // A directory is no file.
        {project + "txt", nullptr},
    };
    SetProjectDirectory(project);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KVFileHandle handle = reinterpret_cast<KVFileHandle>(&layer);
        std::string opened = "untouched";
        const int32_t status = OpenFileAsNamed(&layer.Files(), c.path, &handle, &opened);
        if (!c.opened) {
            EXPECT_NE(status, KV_OK);
            EXPECT_EQ(handle, nullptr);
            EXPECT_EQ(opened, "untouched");
            continue;
        }
        ASSERT_EQ(status, KV_OK);
        ASSERT_NE(handle, nullptr);
        char bytes[64] = {};
        uint32_t got = 0;
        layer.Files().Read(handle, bytes, sizeof bytes - 1, &got);
        layer.Files().Close(handle);
        EXPECT_EQ(std::string(bytes, got), c.opened);
        EXPECT_EQ(opened, root + c.opened);
    }
    SetProjectDirectory(std::string());
}
