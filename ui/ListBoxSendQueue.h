#pragma once

#include "SendQueue.h"

namespace zelvo::ui {

class ListBox;

// The send queue held in the window's name list and path list.
class ListBoxSendQueue : public zelvo::SendQueue {
public:
    ListBoxSendQueue(ListBox &names, ListBox &paths);

    int count() const override;
    QString name(int index) const override;
    QString path(int index) const override;
    void append(const QString &name, const QString &path) override;
    void removeHead() override;

private:
    ListBox &m_names;
    ListBox &m_paths;
};

} // namespace zelvo::ui
