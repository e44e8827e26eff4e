#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tolvik::test {

// A folder of the test's own, made afresh under $TMPDIR (or /tmp) and removed with all it
// holds when the object goes. Every name a test needs (a file, a link, a device, a path
// with nothing behind it) is made in there, so that suites running at once never share
// one: a lock taken on a shared name by one suite is seen by the others.
class TempFolder {
public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvik-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a folder like " << pattern;
        m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // A test may have taken the owner's rights away to see a refusal.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

    // Writes `content` to the file `name` in the folder and returns its path.
    std::string write(const std::string& name, const std::string& content) const {
        const std::string at = file(name);
        std::ofstream out(at, std::ios::binary);
        out << content;
        EXPECT_TRUE(out.good()) << at;
        return at;
    }

    // A character device that is no terminal, of the folder's own: a node of /dev/null's
    // device, which anyone may read and write. Another suite's lock on /dev/null is not on
    // this node. Making a device node takes root, and a folder on a file system that
    // allows devices; without them /dev/null itself is given.
    std::string nullDevice(const std::string& name = "null") const {
        const std::string at = file(name);
        if (::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) return "/dev/null";
        ::chmod(at.c_str(), 0666);  // past the umask
        const int fd = ::open(at.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {  // mounted nodev
            ::unlink(at.c_str());
            return "/dev/null";
        }
        ::close(fd);
        return at;
    }

private:
    std::filesystem::path m_path;
};

}  // namespace tolvik::test
