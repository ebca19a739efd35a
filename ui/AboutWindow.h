#pragma once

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

private:
    TransparentLabel *m_credit;
    TransparentLabel *m_close;
};

} // namespace zelvo::ui
