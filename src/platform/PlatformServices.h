#pragma once

namespace holm {

class SecureItemStore;
class Defaults;
class Dialogs;
class Workspace;
class Folders;
class FileSystem;
class Sharing;

// The platform services a service object is built with. Non-owning: the
// owner (the root view, or a test) keeps them alive longer than the services.
struct PlatformServices {
    SecureItemStore *keychain = nullptr;
    Defaults *defaults = nullptr;
    Dialogs *dialogs = nullptr;
    Workspace *workspace = nullptr;
    Folders *folders = nullptr;
    FileSystem *files = nullptr;
    // Only the pages use it (the mail program and the clipboard).
    Sharing *sharing = nullptr;
};

} // namespace holm
