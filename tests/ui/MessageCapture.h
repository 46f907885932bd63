/*
 * Construction empties one static list and installs a handler that appends to it; the list is
 * static because Qt takes a plain function pointer, which carries no state. Destruction puts the
 * previous handler back, so captures must end in reverse order.
 */
#pragma once
// Collects the Qt messages logged while it lives (instead of printing them).
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace vandrel::test {

class MessageCapture {
public:
    MessageCapture() {
        messages() = {};
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            messages().push_back(text);
        });
    }
    ~MessageCapture() { qInstallMessageHandler(previous_); }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    QStringList taken() const { return messages(); }

private:
    static QStringList& messages() {
        static QStringList list;
        return list;
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace vandrel::test
