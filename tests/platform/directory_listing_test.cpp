// Whole-directory listings: what each name is, asked by kind or by the
// right to run it, in directories small enough for one thread and large
// enough that helpers make the status calls.

#include "platform/directory_listing.h"
#include "support/support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelk::platform {
namespace {

using test::TempDir;

// One kind of entry, made under a name beginning with its tag, and what a
// listing must say of it for each question.
struct Shape {
    const char *tag;
    std::set<int> byKind, byProgram;
};

const Shape shapes[] = {
    {"plain", {LISTED_FILE}, {LISTED_FILE}},
    // Asked only for its kind, a program may come as a plain file.
    {"prog", {LISTED_FILE, LISTED_PROGRAM}, {LISTED_PROGRAM}},
    {"dir", {LISTED_DIRECTORY}, {LISTED_DIRECTORY}},
    {"linkprog", {LISTED_FILE, LISTED_PROGRAM}, {LISTED_PROGRAM}},
    {"linkplain", {LISTED_FILE}, {LISTED_FILE}},
    {"linkdir", {LISTED_DIRECTORY}, {LISTED_DIRECTORY}},
    {"dangling", {LISTED_OTHER}, {LISTED_OTHER}},
    {"fifo", {LISTED_OTHER}, {LISTED_OTHER}},
};

void make(const TempDir &tmp, const std::string &dir, const Shape &shape, int i) {
    const std::string tag = shape.tag;
    const std::string name = dir + "/" + tag + std::to_string(i);
    const std::string path = tmp.file(name);
    if (tag == "plain")
        tmp.write(name, "x", 0644);
    else if (tag == "prog")
        tmp.write(name, "#!/bin/sh\n", 0755);
    else if (tag == "dir")
        mkdir(path.c_str(), 0755);
    else if (tag == "linkprog")
        symlink(tmp.file("target/prog").c_str(), path.c_str());
    else if (tag == "linkplain")
        symlink(tmp.file("target/plain").c_str(), path.c_str());
    else if (tag == "linkdir")
        symlink(tmp.file("target").c_str(), path.c_str());
    else if (tag == "dangling")
        symlink(tmp.file("target/nowhere").c_str(), path.c_str());
    else
        mkfifo(path.c_str(), 0644);
}

const Shape *shapeOf(const std::string &name) {
    const Shape *found = nullptr;
    for (const Shape &s : shapes) // the longest tag that begins the name
        if (name.rfind(s.tag, 0) == 0 &&
            (found == nullptr || std::string(s.tag).size() > std::string(found->tag).size()))
            found = &s;
    return found;
}

// Names ending in 0 are dropped, odd ones are asked for their kind, the
// others for the right to run them.
int ask(const char *name, int length, void *context) {
    ++*static_cast<int *>(context);
    char last = name[length - 1];
    if (last == '0')
        return ASK_NOTHING;
    return (last - '0') % 2 ? ASK_KIND : ASK_PROGRAM;
}

// The names as the directory itself lists them, "." and ".." aside.
std::vector<std::string> readOrder(const std::string &dir) {
    std::vector<std::string> order;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            order.push_back(e->d_name);
    if (d)
        closedir(d);
    return order;
}

TEST(WholeListing, EveryNameAskedAboutComesWithItsKindInTheDirectorysOrder) {
    TempDir tmp;
    tmp.write("target/prog", "#!/bin/sh\n", 0755);
    tmp.write("target/plain", "x", 0644);
    // A few of each, then enough that the status calls fill many batches.
    for (int each : {3, 700}) {
        SCOPED_TRACE(each);
        const std::string dir = "d" + std::to_string(each);
        mkdir(tmp.file(dir).c_str(), 0755);
        for (const Shape &s : shapes)
            for (int i = 0; i < each; ++i)
                make(tmp, dir, s, i);
        ListedNames out;
        int asked = 0;
        ASSERT_TRUE(listDirectory(tmp.file(dir).c_str(), ask, &asked, out));
        const std::vector<std::string> order = readOrder(tmp.file(dir));
        EXPECT_EQ(asked, static_cast<int>(order.size()));
        std::vector<std::string> expected, got;
        for (const std::string &n : order)
            if (n.back() != '0')
                expected.push_back(n);
        for (const ListedNames::Name &n : out.names) {
            const std::string name = out.name(n);
            got.push_back(name);
            ASSERT_EQ(name.size(), n.length);
            const Shape *shape = shapeOf(name);
            ASSERT_NE(shape, nullptr) << name;
            const bool byKind = (name.back() - '0') % 2 != 0;
            EXPECT_EQ(n.question, byKind ? ASK_KIND : ASK_PROGRAM) << name;
            EXPECT_EQ((byKind ? shape->byKind : shape->byProgram).count(n.kind), 1u)
                << name << " came as " << n.kind;
        }
        EXPECT_EQ(got, expected);
    }
}

TEST(WholeListing, ADirectoryThatCannotBeReadGivesNothing) {
    TempDir tmp;
    tmp.write("file", "x");
    for (const std::string &dir : {tmp.file("missing"), tmp.file("file")}) {
        ListedNames out;
        int asked = 0;
        EXPECT_FALSE(listDirectory(dir.c_str(), ask, &asked, out)) << dir;
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(out.names.empty());
    }
}

} // namespace
} // namespace trelk::platform
