// An error line with a way to try again: the message (plain text, wrapped to its full height)
// in a banner of the warning tone, with "Повторить" that emits retry().
import QtQuick
import Vandrel.Design

VandrelBanner {
    id: root

    property string message

    signal retry()

    tone: VandrelTone.Warning
    title: message
    actionTitle: "Повторить"
    onActionTriggered: root.retry()
}
