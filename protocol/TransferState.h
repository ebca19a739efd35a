#pragma once

#include <QString>

namespace zelvo {

// The one state record of a program, shared by the handlers of its window,
// its sender and its receiver for the whole run.  Texts start empty, flags
// false, numbers 0.  Sender- and receiver-private working state (the open
// file, the temporary receive file) lives in FileSender and FileReceiver.
struct TransferState {
    // A connection to the peer is up; gates drops and chunk ticks.
    bool connected = false;
    // The computer's own IPv4 address in dotted decimal.
    QString localAddress;
    // Server address read from the client settings file (client only).
    QString rememberedAddress;
    // Save directory read from the settings file.
    QString rememberedSaveDir;
    // Result of the last folder dialog; empty when it was cancelled.
    QString chosenFolder;
    // "ip:port" of the client that connected last (server only).
    QString clientAddress;
    // Name part of the last accepted drop.
    QString droppedName;
    // A queue run is going on.
    bool queueActive = false;
    // Size announced in the current file's size message (-1: no file).
    qint64 sendSize = 0;
    // Chunk ticks made for the current file.
    qint64 sentChunks = 0;
    // File name (local form) from the last name message.
    QString receiveName;
    // A file is being received; gates drops.
    bool receiving = false;
    // Size from the last size message; used only for the progress display.
    qint64 expectedSize = 0;
};

} // namespace zelvo
