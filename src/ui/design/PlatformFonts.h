#pragma once
// PlatformFonts: the desktop's text styles that the screens of the layout by sections name
// beside the design's own fonts (QML singleton of constants, VandrelTheme::themeFont: the
// system family at a logical pixel size). title2 17, title3 15, headline 13 semibold,
// callout 12, caption and caption2 10.
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

class PlatformFonts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QFont title2 READ title2 CONSTANT)
    Q_PROPERTY(QFont title3 READ title3 CONSTANT)
    Q_PROPERTY(QFont headline READ headline CONSTANT)
    Q_PROPERTY(QFont callout READ callout CONSTANT)
    Q_PROPERTY(QFont caption READ caption CONSTANT)
    Q_PROPERTY(QFont caption2 READ caption2 CONSTANT)

public:
    explicit PlatformFonts(QObject* parent = nullptr) : QObject(parent) {}

    static QFont title2();
    static QFont title3();
    static QFont headline();
    static QFont callout();
    static QFont caption();
    static QFont caption2();
};

}  // namespace vandrel
