// One banner per other disk the selected track's queue is bound to, with the move of its
// not-started projects when offered (the shell confirms before anything moves).
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: notes

    required property ArchiveScreenPresenter presenter

    Layout.fillWidth: true
    spacing: 16
    visible: repeater.count > 0

    Repeater {
        id: repeater

        model: notes.presenter.diskNotes
        // The delegate cannot reach the presenter by id (a separate component).
        onItemAdded: (index, item) => (item as VandrelBanner).actionTriggered.connect(notes.presenter.moveNotStartedProjects)

        VandrelBanner {
            required property var modelData

            objectName: "diskNote"
            tone: modelData.tone
            title: modelData.title
            detail: modelData.detail
            actionTitle: modelData.actionTitle
        }
    }
}
