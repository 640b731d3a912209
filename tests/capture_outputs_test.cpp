// capture_outputs_test.cpp -- demo-capture's outputs when they cannot be made: stand-in ffmpegs
// that fail (last lines, a silent exit, killed, a full disk and then a wait, a stall), the real
// ffmpeg onto a full device and a 64 KB tmpfs, paths that cannot be written, files that are not
// regular, files replaced as a shell's > replaces them, a working folder too deep to name, a
// rename that fails at the end
//
// Part of capture_faults_test (the CaptureFaults suite). Each case must leave every path as it
// found it: the folder's listing, an older MP4 and WAV, the special files. Devices are the
// test's own, made with mknod in its folder where it runs as root (the system's /dev/null and
// /dev/full elsewhere); the tmpfs and the bind mounts are made only as root.
#include "capture_run.h"
#include "demo_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Stand-ins for an ffmpeg that fails: with its last words, without a word, by no longer
// taking what the capture writes (on a full disk ffmpeg reports the error and may then
// wait for ever), or by never ending once it has read everything.
struct FfmpegFault {
    const char* name;
    const char* body; // of the stand-in's script
    const char* says;
    const char* until = "60"; // the capture's length
};

const FfmpegFault FFMPEG_FAULTS[] = {
    {"its last lines",
     "for i in 1 2 3 4 5 6 7 8 9 10; do echo \"line $i\" >&2; done\n"
     "echo 'Unknown encoder libx264' >&2\nexit 1",
     "demo-capture: ffmpeg failed (exit status 1):\nline 4\nline 5\nline 6\nline 7\nline 8\n"
     "line 9\nline 10\nUnknown encoder libx264\n"},
    {"exits without a word", "exit 1",
     "demo-capture: ffmpeg ended without a message (exit status 1)\n"},
    {"killed", "kill -KILL $$",
     "demo-capture: ffmpeg ended without a message (killed by signal 9)\n"},
    {"reports a full disk and waits",
     "echo 'av_interleaved_write_frame(): No space left on device' >&2\nexec sleep 120",
     "demo-capture: ffmpeg took nothing for 2 s:\n"
     "av_interleaved_write_frame(): No space left on device\n"},
    {"stops reading without a word", "exec sleep 120",
     "demo-capture: ffmpeg took nothing for 10 s, and said nothing\n"},
    // Success is more than its word: the MP4 must be whole.
    {"takes everything, writes nothing and exits 0",
     "cat <&3 >/dev/null & cat <&4 >/dev/null; wait; exit 0",
     "demo-capture: ffmpeg ended without writing a whole MP4: the file is empty\n"},
    {"writes a header alone and exits 0",
     "cat <&3 >/dev/null & cat <&4 >/dev/null; wait\nfor last; do :; done\n"
     "printf '\\000\\000\\000\\020ftypisom\\000\\000\\002\\000' >\"$last\"; exit 0",
     "demo-capture: ffmpeg ended without writing a whole MP4: it has no index (moov)\n"},
    // A log of 256 MiB on one line, written while it takes what the capture sends (so
    // that no stall ends it first, however slow the machine): only its end is kept and
    // shown.
    {"writes a quarter of a gigabyte to its standard error",
     "cat <&3 >/dev/null & video=$!; cat <&4 >/dev/null & audio=$!\n"
     "head -c 268435456 /dev/zero | tr '\\0' x >&2; printf '\\nthe reason\\n' >&2\n"
     "kill $video $audio; exit 1",
     "xxxx\nthe reason\n"},
    // The real ffmpeg makes the whole MP4, and then its wrapper waits instead of ending.
    {"finishes and never ends", "PATH=/usr/bin:/bin ffmpeg \"$@\"\nexec sleep 120",
     "demo-capture: ffmpeg did not end within 10 s of the end of its input, and said nothing\n",
     "2"},
};

} // namespace

TEST(CaptureFaults, AFailingFfmpegIsShownWithItsLastLinesAndLeavesEveryFileAsItWas) {
    struct Run {
        std::string dir;
        Child child;
    };
    std::vector<Run> runs;
    for (const FfmpegFault& fault : FFMPEG_FAULTS) { // side by side: the stalls take seconds
        Run r;
        r.dir = make_temp_dir();
        std::ofstream(r.dir + "/old.mp4") << "an older MP4";
        std::ofstream(r.dir + "/old.wav") << "an older WAV";
        r.child = spawn(DEMO_CAPTURE_PATH,
                        {"--until", fault.until, "--video", r.dir + "/old.mp4", "--wav",
                         r.dir + "/old.wav", "--trace", r.dir + "/new.trace", "--quiet"},
                        with_env(stand_in_ffmpeg(r.dir, fault.body)));
        runs.push_back(std::move(r));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const FfmpegFault& fault = FFMPEG_FAULTS[i];
        Run& r = runs[i];
        const Result result = finish(r.child, 60s);
        EXPECT_EQ(result.status, 5) << fault.name;
        EXPECT_NE(result.err.find(fault.says), std::string::npos)
            << fault.name << ": " << result.err;
        EXPECT_EQ(result.err.find("line 2\n"), std::string::npos) << "only the last lines";
        EXPECT_LT(result.err.size(), 10000u) << fault.name << ": only the last lines";
        EXPECT_EQ(result.err.find("terminate called"), std::string::npos) << result.err;
        EXPECT_EQ(read_text(r.dir + "/old.mp4"), "an older MP4") << fault.name;
        EXPECT_EQ(read_text(r.dir + "/old.wav"), "an older WAV") << fault.name;
        EXPECT_EQ(joined(listing(r.dir)), "ffmpeg ffmpeg.pid old.mp4 old.wav ")
            << fault.name << ": no half-made file is left";
        EXPECT_FALSE(stand_in_running(r.dir)) << fault.name << ": ffmpeg is ended";
    }
}

TEST(CaptureFaults, AFullDiskEndsTheCaptureWithFfmpegsReason) {
    const std::string dir = make_temp_dir();
    const std::string full = device(dir, "full", 1, 7, "/dev/full");
    std::vector<std::string> targets = {full};
    // A file system of a few KB, where the test may mount one.
    const std::string small = dir + "/small";
    std::filesystem::create_directory(small);
    const bool mounted =
        geteuid() == 0 && mount("capture_test", small.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (mounted) {
        targets.push_back(small + "/x.mp4");
    }
    std::vector<Child> children;
    for (const std::string& target : targets) {
        children.push_back(
            spawn(DEMO_CAPTURE_PATH, {"--until", "30", "--video", target, "--quiet"}));
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const Result result = finish(children[i], 60s);
        EXPECT_EQ(result.status, 5) << targets[i];
        EXPECT_NE(result.err.find("demo-capture: ffmpeg"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
    }
    EXPECT_TRUE(is_device(full, 1, 7)) << "the full device is written in place and kept";
    if (mounted) {
        EXPECT_EQ(joined(listing(small)), "") << "nothing is left on the full disk";
        umount2(small.c_str(), MNT_DETACH);
    }
}

namespace {

struct OutputFault {
    std::vector<std::string> args; // DIR, FILE, FIFO, FULL, READONLY, STICKY and BOUND stand
                                   // for the fixture's paths
    const char* says;              // after "demo-capture: cannot write "
    bool other_user = false;       // run as nobody, whose permissions hold
};

const OutputFault OUTPUT_FAULTS[] = {
    {{"--wav", "DIR/no/such/folder/x.wav"}, "DIR/no/such/folder/x.wav: No such file or directory"},
    {{"--video", "FILE/x.mp4"}, "FILE/x.mp4: Not a directory"},
    {{"--frames", "FILE/frames", "--at", "1"}, "FILE/frames: Not a directory"},
    {{"--wav", "DIR/x.wav", "--trace", "DIR/no/such/trace"},
     "DIR/no/such/trace: No such file or directory"},
    {{"--frames", "FILE", "--at", "1"}, "FILE: Not a directory"},
    {{"--wav", "DIR"}, "DIR: Is a directory"},
    // ffmpeg seeks in an MP4 to put its index first: a FIFO cannot take one.
    {{"--video", "FIFO"}, "FIFO: Illegal seek"},
    {{"--wav", "FULL"}, "FULL: No space left on device"},
    {{"--frames", "DIR/shots", "--at", "0.5", "--trace", "FULL"}, "FULL: No space left on device"},
    {{"--wav", "DIR/x.wav", "--video", "DIR/x.mp4", "--trace", "FULL"},
     "FULL: No space left on device"},
    // A file its owner made read-only: > and ffmpeg -y refuse it.
    {{"--wav", "READONLY"}, "READONLY: Permission denied", true},
    {{"--video", "DIR/x.mp4", "--wav", "READONLY"}, "READONLY: Permission denied", true},
    // Files a rename cannot replace are refused before anything is written: another
    // user's file in a sticky folder, a bind-mounted file (where the test may mount).
    {{"--video", "DIR/x.mp4", "--wav", "STICKY"}, "STICKY: Operation not permitted", true},
    {{"--video", "DIR/x.mp4", "--wav", "BOUND"}, "BOUND: Device or resource busy"},
    {{"--trace", "BOUND", "--frames", "DIR/shots", "--at", "0.5"},
     "BOUND: Device or resource busy"},
};

} // namespace

TEST(CaptureFaults, AnOutputThatCannotBeWrittenExitsThreeAndLeavesEveryPathAsItWas) {
    const std::string dir = make_temp_dir();
    const std::string file = dir + "/plain-file";
    std::ofstream(file) << "x";
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string full = device(dir, "full", 1, 7, "/dev/full");
    // Where nobody may write (the folder is theirs) but not replace these two.
    const bool as_root = geteuid() == 0;
    const uid_t user = as_root ? NOBODY : geteuid();
    ASSERT_EQ(chown(dir.c_str(), user, user), 0);
    const std::string readonly = dir + "/readonly.wav";
    std::ofstream(readonly) << "read-only";
    ASSERT_EQ(chown(readonly.c_str(), user, user), 0);
    ASSERT_EQ(chmod(readonly.c_str(), 0444), 0);
    const std::string sticky_dir = dir + "/sticky";
    std::filesystem::create_directory(sticky_dir);
    ASSERT_EQ(chmod(sticky_dir.c_str(), 01777), 0);
    const std::string sticky = sticky_dir + "/theirs.wav";
    std::ofstream(sticky) << "theirs";
    ASSERT_EQ(chmod(sticky.c_str(), 0666), 0);
    const std::string bound = dir + "/bound.wav";
    const std::string source = dir + "/bound-source";
    std::ofstream(bound) << "bound";
    std::ofstream(source) << "mounted";
    const bool mounted =
        as_root && mount(source.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) == 0;
    // Run as nobody, the capture must be reachable: not where a folder on the way is its
    // owner's alone (a clone under /root, or a home of mode 700 as Debian 13 makes them).
    const bool nobody_reaches = as_root && [&] {
        ChildSetup as_nobody;
        as_nobody.other_user = true;
        return finish(spawn("sh",
                            {"-c", "test -x \"$1\" && test -w \"$2\" && test -x \"$2\"", "sh",
                             DEMO_CAPTURE_PATH, dir},
                            as_nobody))
                   .status == 0;
    }();
    if (as_root && !nobody_reaches) {
        std::printf("nobody cannot reach %s or %s: the cases run as nobody are left out\n",
                    DEMO_CAPTURE_PATH, dir.c_str());
    }
    const std::vector<std::string> before = listing(dir);
    auto expand = [&](std::string text) {
        for (const auto& [name, path] :
             {std::pair{"FILE", file}, std::pair{"FIFO", fifo}, std::pair{"FULL", full},
              std::pair{"READONLY", readonly}, std::pair{"STICKY", sticky},
              std::pair{"BOUND", bound}, std::pair{"DIR", dir}}) {
            for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
                text.replace(at, std::strlen(name), path);
            }
        }
        return text;
    };
    for (const OutputFault& fault : OUTPUT_FAULTS) {
        std::vector<std::string> args = {"--until", "1", "--quiet"};
        for (const std::string& arg : fault.args) {
            args.push_back(expand(arg));
        }
        const std::string all = joined(args);
        if ((!mounted && all.find(bound) != std::string::npos) ||
            (!as_root && all.find(sticky) != std::string::npos) ||
            (fault.other_user && as_root && !nobody_reaches)) {
            continue; // a case this machine cannot set up: no mount, or no other user
        }
        ChildSetup setup;
        setup.other_user = fault.other_user;
        const Result result = finish(spawn(DEMO_CAPTURE_PATH, args, setup));
        const std::string says = "demo-capture: cannot write " + expand(fault.says) + "\n";
        EXPECT_EQ(result.status, 3) << says;
        EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
        EXPECT_EQ(listing(dir), before) << says << ": nothing made, nothing removed";
        EXPECT_EQ(read_text(file), "x");
        EXPECT_TRUE(is_fifo(fifo));
        EXPECT_TRUE(is_device(full, 1, 7)) << says;
        EXPECT_EQ(read_text(readonly), "read-only") << says;
        EXPECT_EQ(read_text(sticky), "theirs") << says;
        EXPECT_EQ(read_text(bound), mounted ? "mounted" : "bound") << says;
    }
    if (mounted) {
        umount2(bound.c_str(), MNT_DETACH);
    }
}

TEST(CaptureFaults, FilesThatAreNotRegularAreWrittenInPlaceAndKept) {
    const std::string dir = make_temp_dir();
    const std::string null = device(dir, "null", 1, 3, "/dev/null");
    const std::string fifo = dir + "/music";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The capture waits for the FIFO's reader; this one reads until the capture ends.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Child child =
        spawn(DEMO_CAPTURE_PATH, {"--until", "1", "--video", null, "--wav", fifo, "--quiet"});
    std::string wav;
    const auto until = std::chrono::steady_clock::now() + 60s;
    for (bool ended = false; std::chrono::steady_clock::now() < until;) {
        pollfd ready = {reader, POLLIN, 0};
        poll(&ready, 1, 50);
        char chunk[65536];
        const ssize_t n = read(reader, chunk, sizeof chunk);
        if (n > 0) {
            wav.append(chunk, static_cast<std::size_t>(n));
        } else if (ended) {
            break;
        }
        ended = ended || child.ended();
    }
    close(reader);
    const Result result = finish(child, 5s);
    EXPECT_EQ(result.status, 0) << result.err;
    // The header is right from the start: a FIFO cannot seek back to fill it in.
    ASSERT_EQ(wav.size(), 44u + RATE * 4);
    EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
    std::uint32_t data_bytes = 0;
    std::memcpy(&data_bytes, wav.data() + 40, 4);
    EXPECT_EQ(data_bytes, RATE * 4u);
    EXPECT_TRUE(is_fifo(fifo));
    EXPECT_TRUE(is_device(null, 1, 3));
    EXPECT_EQ(listing(dir).size(), null == "/dev/null" ? 1u : 2u) << joined(listing(dir));
}

namespace {

// A file a capture replaces as a shell's > writes it: the file each name leads to.
struct Replaced {
    const char* name;
    // Makes what the capture finds in dir; the path to give --wav.
    std::string (*prepare)(const std::string& dir);
    // What it must find afterwards, where the WAV is one second long.
    void (*check)(const std::string& dir);
};

const Replaced REPLACED[] = {
    {"another user's file, as root: its owner, group and mode stay",
     [](const std::string& dir) {
         const std::string path = dir + "/theirs.wav";
         std::ofstream(path) << "theirs";
         if (geteuid() == 0) {
             EXPECT_EQ(chown(path.c_str(), NOBODY, NOBODY + 1), 0);
         }
         chmod(path.c_str(), 0640);
         return path;
     },
     [](const std::string& dir) {
         struct stat info{};
         ASSERT_EQ(stat((dir + "/theirs.wav").c_str(), &info), 0);
         EXPECT_EQ(info.st_uid, geteuid() == 0 ? NOBODY : geteuid());
         EXPECT_EQ(info.st_gid, geteuid() == 0 ? NOBODY + 1 : getegid());
         EXPECT_EQ(info.st_mode & 07777, 0640u);
         EXPECT_EQ(static_cast<std::uintmax_t>(info.st_size), wav_bytes(1));
     }},
    {"a link that leads nowhere yet: the file it names is made",
     [](const std::string& dir) {
         std::filesystem::create_directory(dir + "/sub");
         std::filesystem::create_symlink("sub/made.wav", dir + "/link.wav");
         return dir + "/link.wav";
     },
     [](const std::string& dir) {
         EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.wav"));
         EXPECT_EQ(std::filesystem::file_size(dir + "/sub/made.wav"), wav_bytes(1));
     }},
    {"a name of 255 bytes, the longest a folder holds",
     [](const std::string& dir) { return dir + "/" + std::string(251, 'n') + ".wav"; },
     [](const std::string& dir) {
         EXPECT_EQ(std::filesystem::file_size(dir + "/" + std::string(251, 'n') + ".wav"),
                   wav_bytes(1));
     }},
    {"a name of 248 bytes, over it",
     [](const std::string& dir) {
         const std::string path = dir + "/" + std::string(244, 'o') + ".wav";
         std::ofstream(path) << "older";
         return path;
     },
     [](const std::string& dir) {
         EXPECT_EQ(std::filesystem::file_size(dir + "/" + std::string(244, 'o') + ".wav"),
                   wav_bytes(1));
     }},
    // As the manual says: the new file takes the name, the other name keeps the old.
    {"a file with a second name",
     [](const std::string& dir) {
         std::ofstream(dir + "/first.wav") << "older";
         EXPECT_EQ(link((dir + "/first.wav").c_str(), (dir + "/second.wav").c_str()), 0);
         return dir + "/first.wav";
     },
     [](const std::string& dir) {
         EXPECT_EQ(std::filesystem::file_size(dir + "/first.wav"), wav_bytes(1));
         EXPECT_EQ(read_text(dir + "/second.wav"), "older");
     }},
};

} // namespace

TEST(CaptureFaults, AReplacedFileIsTheOneEachNameLeadsToWithItsOwnerAndMode) {
    struct Run {
        std::string dir;
        Child child;
    };
    std::vector<Run> runs;
    for (const Replaced& replaced : REPLACED) { // side by side
        Run r;
        r.dir = make_temp_dir();
        r.child =
            spawn(DEMO_CAPTURE_PATH, {"--until", "1", "--wav", replaced.prepare(r.dir), "--quiet"});
        runs.push_back(std::move(r));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Result result = finish(runs[i].child);
        EXPECT_EQ(result.status, 0) << REPLACED[i].name << ": " << result.err;
        REPLACED[i].check(runs[i].dir);
        EXPECT_FALSE(holds_temporary(runs[i].dir, ".")) << REPLACED[i].name;
    }
}

namespace {

// Makes dir/d/d/... deeper than PATH_MAX; the depth made.
int make_deep(const std::string& dir, int depth) {
    int fd = open(dir.c_str(), O_DIRECTORY | O_RDONLY);
    int made = 0;
    for (; made < depth && fd >= 0; ++made) {
        if (mkdirat(fd, "d", 0755) != 0) {
            break;
        }
        const int next = openat(fd, "d", O_DIRECTORY | O_RDONLY);
        close(fd);
        fd = next;
    }
    if (fd >= 0) {
        close(fd);
    }
    return made;
}

// Removes what make_deep made, which a path could not name.
void remove_deep(const std::string& dir, int depth) {
    std::vector<int> fds = {open(dir.c_str(), O_DIRECTORY | O_RDONLY)};
    for (int i = 0; i < depth && fds.back() >= 0; ++i) {
        fds.push_back(openat(fds.back(), "d", O_DIRECTORY | O_RDONLY));
    }
    for (std::size_t i = fds.size(); i-- > 0;) {
        if (fds[i] < 0) {
            continue;
        }
        if (i + 1 < fds.size()) {
            unlinkat(fds[i], "d", AT_REMOVEDIR);
        }
        close(fds[i]);
    }
}

} // namespace

// From a working folder deeper than PATH_MAX, a relative output cannot be named once the
// capture has entered the data's folder: it is refused with the reason, never written
// there.
TEST(CaptureFaults, AWorkingFolderTooDeepToNameIsRefusedNotWrittenElsewhere) {
    const std::string dir = make_temp_dir();
    constexpr int DEPTH = PATH_MAX / 2 + 10; // "d/" a level
    ASSERT_EQ(make_deep(dir, DEPTH), DEPTH);
    const std::string data = dir + "/demo";
    std::filesystem::create_directories(data + "/data");
    ChildSetup deep;
    deep.cwd = dir;
    for (int i = 0; i < DEPTH; ++i) {
        deep.cwd += "/d";
    }
    Child child = spawn(DEMO_CAPTURE_PATH,
                        {"--until", "1", "--data", data, "--wav", "out.wav", "--quiet"}, deep);
    ASSERT_TRUE(child.wait(RUN_LIMIT));
    EXPECT_EQ(child.exit_status(), 3) << child.wait_status();
    EXPECT_EQ(child.err(), "demo-capture: cannot write out.wav: File name too long\n");
    EXPECT_EQ(joined(listing(data)), "data ") << "nothing in the data's folder";
    remove_deep(dir, DEPTH);
}

// A rename that fails at the end all the same (here a file mounted over the WAV's path
// while the capture runs): the capture fails, and says which outputs it had already
// replaced and which it kept.
TEST(CaptureFaults, ARenameThatFailsAtTheEndNamesWhatWasReplacedAndWhatKept) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a file needs root";
    }
    const std::string dir = make_temp_dir();
    for (const char* name : {"a.mp4", "b.wav", "c.trace", "mounted"}) {
        std::ofstream(dir + "/" + name) << "older " << name;
    }
    Child child =
        spawn(DEMO_CAPTURE_PATH, {"--until", "3", "--video", dir + "/a.mp4", "--wav",
                                  dir + "/b.wav", "--trace", dir + "/c.trace", "--quiet"});
    child.wait_until([&] { return holds_temporary(dir, ".b.wav."); }, 30s);
    // Mounted once the checks at start-up have passed: the temporary is there.
    const bool mounted =
        holds_temporary(dir, ".b.wav.") &&
        mount((dir + "/mounted").c_str(), (dir + "/b.wav").c_str(), nullptr, MS_BIND, nullptr) == 0;
    const Result result = finish(child);
    if (!mounted) {
        GTEST_SKIP() << "the file could not be mounted";
    }
    umount2((dir + "/b.wav").c_str(), MNT_DETACH);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("demo-capture: cannot put " + dir +
                              "/b.wav in place: Device or "
                              "resource busy; replaced: " +
                              dir + "/a.mp4; kept as they were: " + dir + "/b.wav, " + dir +
                              "/c.trace\n"),
              std::string::npos)
        << result.err;
    EXPECT_GT(read_text(dir + "/a.mp4").size(), 1000u) << "replaced";
    EXPECT_EQ(read_text(dir + "/b.wav"), "older b.wav");
    EXPECT_EQ(read_text(dir + "/c.trace"), "older c.trace");
    EXPECT_EQ(joined(listing(dir)), "a.mp4 b.wav c.trace mounted ") << "no temporary left";
}
