// The client reservations card of the archive and storage section: "Клиентские брони" with
// the path check's spinner and "Проверить пути" (disabled while a check runs or without a
// reservation), then the empty state (at least 220 px) or one row per reservation in the
// model's order. The rows are a ListView (at most 640 px, then it scrolls) so only the rows in
// view are made. The delete entry of a row menu sets `removalCandidate` (the reservation's
// id), which shows the confirmation; confirming deletes that id once, and every way out
// clears it. Lays out and binds: RetentionViewPresenter decides every value and runs every
// command.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Shell
import Vandrel.Sections

// The delegates are made in this file's context, so the ids resolve; the linter does not
// follow ids into a component assigned to a property.
// qmllint disable unqualified

VandrelCardGroupBox {
    id: card

    required property RetentionViewPresenter presenter
    // The reservation whose local deletion awaits confirmation ("" none).
    property string removalCandidate: ""

    title: "Клиентские брони"
    titleShown: false

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        SymbolLabel {
            Layout.fillWidth: true
            symbol: "person.crop.circle.badge.checkmark"
            text: "Клиентские брони"
            color: VandrelTheme.textPrimary
            font: VandrelTheme.bodyEmphasized
        }

        BusyIndicator {
            objectName: "pathCheckSpinner"
            padding: 0
            visible: card.presenter.pathCheckPending
            running: card.presenter.pathCheckPending
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Accessible.name: "Проверяем пути"
        }

        VandrelSecondaryButton {
            objectName: "checkPathsButton"
            text: "Проверить пути"
            enabled: card.presenter.pathCheckEnabled
            onClicked: card.presenter.checkPaths()
        }
    }

    VandrelEmptyState {
        objectName: "reservationsEmptyState"
        visible: card.presenter.reservationsEmpty
        Layout.fillWidth: true
        Layout.minimumHeight: 220
        title: "Броней пока нет"
        systemImage: "lock.open"
        description: "Отметьте папки слева и нажмите «Передано клиенту — не трогать»."
    }

    ListView {
        id: rows

        objectName: "reservationList"
        visible: !card.presenter.reservationsEmpty
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, 640)
        spacing: 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: card.presenter.reservationRows
        Accessible.role: Accessible.List
        Accessible.name: "Клиентские брони"
        ScrollBar.vertical: ScrollBar { policy: rows.contentHeight > rows.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }

        delegate: ReservationRow {
            width: rows.width - (rows.contentHeight > rows.height ? 10 : 0)
            presenter: card.presenter
            onRemovalRequested: reservationID => card.removalCandidate = reservationID
        }
    }

    VandrelConfirmDialog {
        objectName: "deleteReservationDialog"
        shown: card.removalCandidate !== ""
        title: "Удалить локальную бронь?"
        message: "Dropbox не изменится. Защита этих путей будет снята только в локальном manifest."
        acceptText: "Удалить только запись в Vandrel"
        cancelText: "Отмена"
        destructive: true
        onAccepted: {
            if (card.removalCandidate !== "")
                card.presenter.deleteReservation(card.removalCandidate)
            card.removalCandidate = ""
        }
        onDismissed: card.removalCandidate = ""
    }
}
