// The arrow read from a cursor theme's one file: the size chosen, files that
// are not what they say, and the search through folders and inherited themes.
#include "cursor_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using display::wayland::CursorImage;
using display::wayland::find_theme_cursor;
using display::wayland::read_cursor_file;
namespace fs = std::filesystem;

// This type word stands twice for each picture, in its table entry and in its chunk's own header.
// A reader can hold one against the other.
constexpr std::uint32_t image_type = 0xfffd0002;

struct Picture {
    std::uint32_t nominal;
    std::uint32_t width, height, hot_x, hot_y;
    std::uint32_t colour;  // every pixel
};

// Appends whole words in the order given, so each call below reads like one record of the file.
void put(std::vector<std::uint32_t>& words, std::initializer_list<std::uint32_t> more) {
    words.insert(words.end(), more);
}

// An Xcursor file: the header, a table of contents, then each image.
std::vector<std::uint32_t> xcursor(const std::vector<Picture>& pictures) {
    std::vector<std::uint32_t> words;
    // The header's four words are the magic, the header's length in bytes, the version and the
    // number of table entries. In little-endian memory the magic is the bytes "Xcur".
    put(words, {0x72756358, 16, 0x10000, static_cast<std::uint32_t>(pictures.size())});
    // The byte offset where the first chunk will start: past the 16-byte header and 12 bytes for
    // each entry. Three pictures give 16 + 36 = 52.
    std::uint32_t at = 16 + 12 * static_cast<std::uint32_t>(pictures.size());
    for (const Picture& p : pictures) {
        put(words, {image_type, p.nominal, at});
        // A chunk is nine header words and one word a pixel. A 32 by 32 picture at 52 takes 36 +
        // 4096 bytes, which puts the next one at 4184.
        at += 36 + 4 * p.width * p.height;
    }
    for (const Picture& p : pictures) {
        // The chunks have to follow in the order of the table, since the offsets above were added
        // up in that order. The last word is the delay of an animated cursor's frame, in
        // milliseconds.
        put(words, {36, image_type, p.nominal, 1, p.width, p.height, p.hot_x, p.hot_y, 50});
        words.insert(words.end(), std::size_t{p.width} * p.height, p.colour);
    }
    return words;
}

// Gives each test a folder of its own and puts XCURSOR_PATH back afterwards, so that a test may
// point the search wherever it likes.
class CursorFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "cursor-file-test-XXXXXX").string();
        // mkdtemp writes the folder's real name over the X's in place, so name is read only after
        // the call.
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        m_root = name;
        // Copied into m_path at once, since the pointer getenv gives may not outlast a later
        // setenv.
        const char* was = std::getenv("XCURSOR_PATH");
        m_had_path = was != nullptr;
        if (was) m_path = was;
    }
    void TearDown() override {
        // A variable that was unset is unset again instead of being left empty; that is why
        // m_had_path is kept beside the text.
        if (m_had_path)
            setenv("XCURSOR_PATH", m_path.c_str(), 1);
        else
            unsetenv("XCURSOR_PATH");
        fs::remove_all(m_root);
    }

    // The other two overloads end here. Missing folders are made on the way, and a file already
    // there is replaced, which lets a loop write the same name again and again. The stream closes
    // on return, so the caller can read the file straight away.
    std::string write(const std::string& relative, const void* data, std::size_t bytes) {
        const fs::path file = m_root / relative;
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
        return file.string();
    }
    std::string write(const std::string& relative, const std::vector<std::uint32_t>& words) {
        return write(relative, words.data(), words.size() * 4);
    }
    std::string write(const std::string& relative, const std::string& text) {
        return write(relative, text.data(), text.size());
    }

    // Opens the file and closes it again around the call. A failed open is noted with EXPECT,
    // because ASSERT cannot be used in a function that returns a value.
    std::optional<CursorImage> read(const std::string& file, int size) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << file;
        std::optional<CursorImage> image = read_cursor_file(fd, size);
        ::close(fd);
        return image;
    }

    fs::path m_root;
    bool m_had_path = false;
    std::string m_path;
};

TEST_F(CursorFiles, TheNearestNominalSizeIsTakenTheFirstOfEquals) {
    // In the file's own order: 32 before 24 and 48, as themes do not sort them.
    const std::string file = write("sizes", xcursor({{32, 32, 32, 6, 7, 0xFF000032},
                                                     {24, 24, 24, 4, 5, 0xFF000024},
                                                     {48, 48, 48, 9, 9, 0xFF000048}}));
    struct Case {
        int asked;
        int width;
        int hot_x, hot_y;
        std::uint32_t colour;
    };
    // 30 is 2 away from 32 and 6 from 24, and 41 is 7 from 48 but 9 from 32. 1 and 512 lie outside
    // the range and take the nearest end.
    const Case cases[] = {
        {24, 24, 4, 5, 0xFF000024}, {1, 24, 4, 5, 0xFF000024},
        {30, 32, 6, 7, 0xFF000032}, {40, 32, 6, 7, 0xFF000032},  // 32 and 48 as near: the first
        {41, 48, 9, 9, 0xFF000048}, {512, 48, 9, 9, 0xFF000048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        std::optional<CursorImage> image = read(file, c.asked);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.width);
        EXPECT_EQ(image->hot_x, c.hot_x);
        EXPECT_EQ(image->hot_y, c.hot_y);
        ASSERT_EQ(image->pixels.size(), std::size_t(c.width) * c.width);
        // The first and last pixel together show that the run starts and ends in the right chunk,
        // as each picture has its own colour.
        EXPECT_EQ(image->pixels.front(), c.colour);
        EXPECT_EQ(image->pixels.back(), c.colour);
    }
}

TEST_F(CursorFiles, AFileThatIsNotWhatItSaysGivesNothing) {
    const std::vector<std::uint32_t> good = xcursor({{24, 24, 24, 4, 4, 0xFFFFFFFF}});
    struct Case {
        const char* name;
        std::size_t word;  // which word to change; past the end: cut the file there
        std::uint32_t value;
    };
    // Counted in words: the table follows the four header words, and the only chunk follows its
    // three-word entry. So chunk + 4 is the width, chunk + 6 the hot spot's x and chunk + 9 the
    // first pixel.
    const std::size_t toc = 4, chunk = 7;
    const Case cases[] = {
        {"another magic", 0, 0x12345678},
        {"a header shorter than itself", 1, 8},
        {"more entries than any file has", 3, 0x10001},
        {"an entry past the end", toc + 2, 1u << 30},
        {"a chunk of another type", chunk + 1, 0xfffe0001},
        {"a chunk of another size than its entry", chunk + 2, 32},
        {"no width", chunk + 4, 0},
        {"a width past any pointer", chunk + 4, 1u << 20},
        {"a hot spot outside", chunk + 6, 25},
        {"cut in the header", 2, ~0u},
        {"cut in the table", toc + 1, ~0u},
        {"cut in the pixels", chunk + 9 + 100, ~0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> words = good;
        // The value ~0u marks a cut, and word is then how many words are kept. The cut in the
        // pixels leaves 116 of the 592 words.
        if (c.value == ~0u)
            words.resize(c.word);
        else
            words[c.word] = c.value;
        EXPECT_FALSE(read(write("broken", words), 24));
    }
    EXPECT_FALSE(read(write("empty", std::string()), 24));
    // The text begins with the magic's own four bytes, so the magic alone cannot turn it away.
    EXPECT_FALSE(read(write("text", std::string("Xcur is a word, not a file\n")), 24));
    // A file of no images at all.
    EXPECT_FALSE(read(write("none", std::vector<std::uint32_t>{0x72756358, 16, 0x10000, 0}), 24));
}

TEST_F(CursorFiles, TheThemeIsSearchedThroughItsFoldersThenWhatItInherits) {
    const fs::path a = m_root / "a", b = m_root / "b";
    setenv("XCURSOR_PATH", (a.string() + ":" + b.string()).c_str(), 1);
    auto arrow = [](std::uint32_t colour) { return xcursor({{24, 24, 24, 1, 1, colour}}); };
    // child has no arrow of its own; its parent has one in the second folder only.
    write("a/child/index.theme", std::string("[Icon Theme]\nInherits = parent, other\n"));
    // The last byte of each colour tells which file was read: B0 is parent's and C0 is other's.
    // Getting B0 for child shows that inherited themes are tried in the order they are listed.
    write("b/parent/cursors/left_ptr", arrow(0xFF0000B0));
    write("b/other/cursors/left_ptr", arrow(0xFF0000C0));
    // In both folders: the first folder's, unless its file is broken.
    write("a/both/cursors/left_ptr", arrow(0xFF0000A1));
    write("b/both/cursors/left_ptr", arrow(0xFF0000B1));
    write("a/broken/cursors/left_ptr", std::string("not a cursor"));
    write("b/broken/cursors/left_ptr", arrow(0xFF0000B2));
    // Inheriting in a ring with no arrow anywhere.
    write("a/ring1/index.theme", std::string("[Icon Theme]\nInherits=ring2\n"));
    // The two themes name each other, so the search has to notice where it has been in order to
    // end.
    write("a/ring2/index.theme", std::string("[Icon Theme]\nInherits=ring1\n"));
    struct Case {
        const char* theme;
        std::uint32_t colour;  // 0: none found
    };
    const Case cases[] = {{"child", 0xFF0000B0},  {"parent", 0xFF0000B0}, {"both", 0xFF0000A1},
                          {"broken", 0xFF0000B2}, {"ring1", 0},           {"absent", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        std::optional<CursorImage> image = find_theme_cursor(c.theme, "left_ptr", 24);
        if (!c.colour) {
            EXPECT_FALSE(image);
            continue;
        }
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixels.front(), c.colour);
    }
    // The themes are there but none holds a shape of this name, so the arrow must not be given in
    // its place.
    EXPECT_FALSE(find_theme_cursor("child", "default", 24));
}

}  // namespace
