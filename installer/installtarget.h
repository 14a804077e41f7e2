#pragma once

#include <QString>

// The check of an installation directory before a single byte is
// downloaded: it must be absolute, creatable and writable (proved with a
// probe file that is removed again, together with any folders made for it),
// and its volume must have the required space free.
class InstallTarget {
public:
    // The space the options page asks for when config.ini says nothing else.
    static constexpr int kDefaultRequiredMegabytes = 200;
    // One megabyte of the space figures.
    static constexpr qint64 kBytesPerMegabyte = 1000 * 1000;

    // The required space in megabytes: "[app] required_mb" of config.ini
    // when it is a whole number above 0, else the default.
    static int requiredMegabytes();

    // Why dir cannot be installed into with requiredBytes free, in one short
    // English line; empty when it can. dir is taken as given (a root gets
    // the product folder appended, as the installation does). Leaves the
    // file system as it found it.
    static QString problem(const QString &dir, qint64 requiredBytes);
    // The same with the required figure of requiredMegabytes().
    static QString problem(const QString &dir);

    // Free bytes for this user on the volume of dir, or of its nearest
    // existing ancestor when dir does not exist yet; 0 when unknown.
    static qint64 freeBytesFor(const QString &dir);
};
