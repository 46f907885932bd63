// The error call-out: its message as plain text the user can select, its button's title, and
// retry() on a click or on Return while the button holds the focus.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "ErrorCallout"

    ErrorCallout {
        id: callout

        property int retries: 0

        width: 500
        message: "<b>Не удалось</b> загрузить список"
        retryTitle: "Повторить"
        onRetry: retries += 1
    }

    function test_messageAndRetry() {
        const message = findChild(callout, "message")
        compare(message.text, "<b>Не удалось</b> загрузить список", "shown as it stands")
        compare(message.textFormat, TextEdit.PlainText)
        verify(message.readOnly)
        verify(message.selectByMouse)
        const retry = findChild(callout, "retryButton")
        compare(retry.text, "Повторить")
        mouseClick(retry)
        compare(callout.retries, 1)
        retry.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(callout.retries, 2)
    }
}
