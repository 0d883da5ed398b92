#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <boost/json/storage_ptr.hpp>

namespace holm {

// An uninitialised byte array for a result that is written once in full
// (ciphertext, base64 text, a whole file). Buffers of document size are
// backed by transparent huge pages where the kernel offers them: touching
// 256 MiB of fresh 4 KiB pages costs far more than the work done on them.
QByteArray uninitializedBuffer(qsizetype size);

// The same advice for a large buffer allocated elsewhere (a JSON string, a
// QString), given before it is first written; smaller buffers are left alone.
void adviseHugePages(void *data, qsizetype size);

// Gives the memory of a large buffer's range back to the system while the
// buffer itself stays allocated: for a buffer that is read once front to
// back into another and then dropped, so the two are never resident whole
// at once. The range's contents are lost (reads give zeros); only whole
// pages inside it go, and smaller buffers are left alone.
void releasePages(void *data, qsizetype size);

// Storage for JSON values read from large texts: blocks of document size are
// advised onto huge pages before the parser fills them. Values keep the
// storage alive. Moving a value into one that uses other storage copies it,
// so such values are moved by construction, not by assignment.
boost::json::storage_ptr largeBufferStorage();

} // namespace holm
