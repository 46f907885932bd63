// One banner per other disk the selected track's queue is bound to, with the move of its
// not-started projects when offered (the shell confirms before anything moves). Placed by a
// positioner: the count changes, and a layout may still list a note the repeater freed.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

Item {
    id: notes

    required property ArchiveScreenPresenter presenter

    Layout.fillWidth: true
    implicitHeight: column.height
    visible: repeater.count > 0

    Column {
        id: column

        objectName: "diskNotes"
        width: notes.width
        spacing: 16

        // By count, so that new texts rebind the notes in place.
        Repeater {
            id: repeater

            model: notes.presenter.diskNotes.length

            VandrelBanner {
                required property int index
                readonly property var note: notes.presenter.diskNotes[index] || ({})

                objectName: "diskNote"
                width: column.width
                tone: note.tone !== undefined ? note.tone : VandrelTone.Info
                title: note.title || ""
                detail: note.detail || ""
                actionTitle: note.actionTitle || ""
                onActionTriggered: notes.presenter.moveNotStartedProjects()
            }
        }
    }
}
