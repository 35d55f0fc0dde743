// SPDX-License-Identifier: Apache-2.0
#include "tool/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tool/firmware.hpp"

namespace orvel::tool {
namespace {

// Replaces a file by way of a temporary one in the same folder. The constructor makes the
// temporary and gives it its final mode, write runs the caller's body on the stream, and commit
// flushes, syncs and renames. A failure in write or commit goes through fail, which removes the
// temporary and throws; the destructor removes it when nothing was committed. errno carries the
// cause between these steps, so it is cleared and saved at set points. refuse_outputs_over_inputs
// is a separate check on paths alone.
std::string reason() { return std::strerror(errno); }

// The same file, or the same name when neither exists yet.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    // Two existing paths are compared as files, so a link and its target count as one.
    if (std::filesystem::exists(a, error) && std::filesystem::exists(b, error))
        return std::filesystem::equivalent(a, b, error);
    return std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error);
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path path) : path_(std::move(path)) {
    std::error_code error;
    if (std::filesystem::is_directory(path_, error)) throw ToolError(path_.string() + ": is a directory");
    // The temporary shares the target's folder because rename cannot cross file systems. For
    // out/app.bin the template is out/.app.bin.XXXXXX.
    const std::filesystem::path folder = path_.has_parent_path() ? path_.parent_path() : ".";
    std::string name = (folder / ("." + path_.filename().string() + ".XXXXXX")).string();
    // mkstemp fills in the X characters in place, so it needs a writable, terminated copy.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) throw ToolError(path_.string() + ": cannot be written (" + reason() + ")");
    // The file as an ordinary new one would be: the previous file's mode, or 0666 less the umask.
    struct stat previous {};
    // mkstemp creates the file readable and writable by its owner only, so the mode has to be set
    // explicitly.
    mode_t mode = 0;
    if (::stat(path_.c_str(), &previous) == 0) {
        mode = previous.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    ::close(fd);
    temporary_ = buffer.data();
    out_.open(temporary_, std::ios::binary | std::ios::trunc);
    if (!out_) {
        // The destructor does not run when a constructor throws, so the temporary is removed here.
        std::filesystem::remove(temporary_, error);
        throw ToolError(path_.string() + ": cannot be written");
    }
}

// After a commit the temporary name is gone. After fail the second removal finds nothing, which is
// no error, and the error_code form keeps the destructor from throwing.
OutputFile::~OutputFile() {
    if (committed_) return;
    out_.close();
    std::error_code error;
    std::filesystem::remove(temporary_, error);
}

void OutputFile::fail(const std::string& why) {
    out_.close();
    std::error_code error;
    std::filesystem::remove(temporary_, error);
    throw ToolError(path_.string() + ": cannot be written (" + why + "); the previous file, if any, is left as it was");
}

void OutputFile::write(const std::function<void(std::ostream&)>& body) {
    // Cleared so that a nonzero errno in the handler was set while body ran; it is then preferred
    // to the exception's own text.
    errno = 0;
    try {
        body(out_);
    } catch (const std::exception& e) {
        fail(errno != 0 ? std::strerror(errno) : e.what());
    }
    commit();
}

void OutputFile::commit() {
    if (out_) errno = 0;  // else errno tells why the write failed
    out_.flush();
    bool ok = static_cast<bool>(out_);
    out_.close();
    // close can fail too and reports it through failbit, so the state is read both before and
    // after it.
    ok = ok && !out_.fail();
    int saved_errno = errno;
    if (ok) {
        // The stream gives no descriptor, so the file is reopened for fsync. Syncing before the
        // rename keeps a crash from leaving the new name on data that had not reached the disk.
        const int fd = ::open(temporary_.c_str(), O_RDONLY);
        ok = fd >= 0 && ::fsync(fd) == 0;
        // Saved before close, which may change errno.
        saved_errno = errno;
        if (fd >= 0) ::close(fd);
    }
    if (ok && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
        ok = false;
        saved_errno = errno;
    }
    if (!ok) fail(saved_errno != 0 ? std::strerror(saved_errno) : "a write failed");
    committed_ = true;
}

void refuse_outputs_over_inputs(std::span<const NamedPath> outputs, std::span<const NamedPath> inputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (const NamedPath& input : inputs) {
            if (same_file(outputs[i].path, input.path))
                throw ToolError(outputs[i].role + " " + outputs[i].path.string() + " is the " + input.role +
                                " file; choose another output, the input is never written over");
        }
        // Comparing with earlier outputs only tests each pair once and not an output with itself.
        for (std::size_t j = 0; j < i; ++j) {
            if (same_file(outputs[i].path, outputs[j].path))
                throw ToolError(outputs[i].role + " and " + outputs[j].role + " name one file, " +
                                outputs[i].path.string());
        }
    }
}

}  // namespace orvel::tool
