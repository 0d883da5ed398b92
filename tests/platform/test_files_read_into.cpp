// FileSystem::readInto: the whole file into an existing buffer, reusing its
// memory when it has the room.

#include "TestSupport.h"

#include "files/FileSystem.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace holm;

// readInto replaces the buffer's contents with the whole file. An unshared 1 MiB buffer keeps its
// memory address, and an empty buffer is filled.
TEST(FileSystemReadInto, ReusesALargeEnoughBuffer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("data.bin"));
    test::writeFile(path, "hello");

    QByteArray buffer(1 << 20, 'x');
    const char *memory = buffer.constData();
    FileSystem::real().readInto(path, buffer);
    EXPECT_EQ(buffer, QByteArray("hello"));
    EXPECT_EQ(buffer.constData(), memory);

    QByteArray empty;
    FileSystem::real().readInto(path, empty);
    EXPECT_EQ(empty, QByteArray("hello"));

    // A buffer shared with another copy is not written through.
    QByteArray shared(64, 'y');
    // The other copy shares the same data, so the read must not write into that memory; it keeps
    // its 64 'y'.
    const QByteArray other = shared;
    FileSystem::real().readInto(path, shared);
    EXPECT_EQ(shared, QByteArray("hello"));
    EXPECT_EQ(other, QByteArray(64, 'y'));

    QByteArray small("ab");
    // A 100000-byte file read into a 2-byte buffer grows the buffer to hold all of it.
    test::writeFile(path, QByteArray(100000, 'z'));
    FileSystem::real().readInto(path, small);
    EXPECT_EQ(small, QByteArray(100000, 'z'));
}

TEST(FileSystemReadInto, FailuresThrow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray buffer("kept");
    // A missing path and a folder both throw.
    EXPECT_THROW(FileSystem::real().readInto(dir.filePath(QStringLiteral("missing")), buffer), FileError);
    EXPECT_THROW(FileSystem::real().readInto(dir.path(), buffer), FileError);

    test::FaultyFileSystem faulty;
    test::writeFile(dir.filePath(QStringLiteral("f")), "f");
    // The first read of this file fails, and the same call repeated then reads it whole.
    faulty.failOn(test::FaultyFileSystem::Read, QStringLiteral("/f"), 1);
    EXPECT_THROW(faulty.readInto(dir.filePath(QStringLiteral("f")), buffer), FileError);
    faulty.readInto(dir.filePath(QStringLiteral("f")), buffer);
    EXPECT_EQ(buffer, QByteArray("f"));
}
