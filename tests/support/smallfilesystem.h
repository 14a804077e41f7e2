#pragma once

#include <QString>

namespace kavro::test {

// A small file system of its own (a tmpfs of a few hundred KiB) mounted on
// a folder, to fill a disk for real. Mounting needs root; elsewhere
// mount() fails with a reason the test can skip with. Unmounted by the
// destructor.
class SmallFileSystem {
public:
    SmallFileSystem() = default;
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    // Mounts a tmpfs of sizeKiB on folder (created when missing).
    bool mount(const QString &folder, int sizeKiB);
    void unmount();
    QString path() const { return m_path; }
    // Why mount() failed.
    QString error() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    bool m_mounted = false;
};

} // namespace kavro::test
