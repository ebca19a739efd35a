#pragma once

#include <QObject>

namespace zelvo::cli {

// The headless client's --list: looks for servers on the local network for
// a few seconds and prints one line per server found, "name<TAB>address<TAB>
// port", in the order they came.  Exit status 0, or NoConnection (2) with a
// message when no discovery daemon answers.
class ServerListing : public QObject {
    Q_OBJECT
public:
    static constexpr int BrowseMs = 3000;

    explicit ServerListing(QObject *parent = nullptr);

    // Browses, prints, and returns the exit status.
    int exec();
};

} // namespace zelvo::cli
