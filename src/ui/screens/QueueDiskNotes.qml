// One banner per other disk the selected track's queue is bound to, with the move of its
// not-started projects when offered (the shell confirms before anything moves).
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: notes

    required property ArchiveScreenPresenter presenter

    objectName: "diskNotes"
    Layout.fillWidth: true
    spacing: 16
    visible: repeater.count > 0

    // By count, so that new texts rebind the notes in place: a layout keeps a freed item
    // listed until its next pass.
    Repeater {
        id: repeater

        model: notes.presenter.diskNotes.length

        VandrelBanner {
            required property int index
            readonly property var note: notes.presenter.diskNotes[index] || ({})

            objectName: "diskNote"
            tone: note.tone !== undefined ? note.tone : VandrelTone.Info
            title: note.title || ""
            detail: note.detail || ""
            actionTitle: note.actionTitle || ""
            onActionTriggered: notes.presenter.moveNotStartedProjects()
        }
    }
}
