#include "memory/Wipe.h"

#include <string.h>

namespace holm {

void wipe(void *data, std::size_t size)
{
    if (data && size > 0)
        explicit_bzero(data, size);
}

void wipe(QByteArray &bytes)
{
    if (bytes.isDetached())
        wipe(bytes.data(), std::size_t(bytes.capacity()));
    bytes = QByteArray();
}

} // namespace holm
