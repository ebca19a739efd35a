#pragma once

#include <functional>

#include "Window.h"

namespace zelvo::ui {

class TransparentLabel;

// The frameless About window over its picture, with two invisible hot
// spots: 透明标签2 over the maker's credit opens the maker's web page,
// 透明标签1 over the acknowledgement prompt closes the window.
class AboutWindow : public Window {
    Q_OBJECT
public:
    AboutWindow(int outerWidth, int outerHeight, const QString &pictureResource, const QRect &creditSpot,
                const QRect &closeSpot, const QString &makerUrl, QWidget *parent = nullptr);
    TransparentLabel *creditSpot() const { return m_credit; }
    TransparentLabel *closeSpot() const { return m_close; }
    QString makerUrl() const { return m_url; }

    // Replaces the default browser for the credit hot spot (tests use it).
    void setWebOpener(std::function<void(const QString &url)> opener) { m_opener = std::move(opener); }
    // A line over the top of the picture (the lane's pairing code); empty:
    // none.
    void setNote(const QString &text);
    TransparentLabel *note() const { return m_note; }

private:
    TransparentLabel *m_credit;
    TransparentLabel *m_close;
    TransparentLabel *m_note = nullptr;
    QString m_url;
    std::function<void(const QString &url)> m_opener;
};

} // namespace zelvo::ui
