// The selected track's disk: a status dot, the disk's title and its path, connection and free
// space (one line, elided in the middle), and the button that opens the drive wizard.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

RowLayout {
    id: row

    required property ArchiveScreenPresenter presenter

    Layout.fillWidth: true
    spacing: 12

    VandrelStatusDot {
        objectName: "diskDot"
        color: VandrelTheme.color(row.presenter.diskDotColor)
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2

        Text {
            objectName: "diskTitle"
            Layout.fillWidth: true
            text: row.presenter.diskTitle
            textFormat: Text.PlainText
            font: VandrelTheme.bodyEmphasized
            color: VandrelTheme.textPrimary
            elide: Text.ElideMiddle
            Accessible.name: text
        }

        Text {
            objectName: "diskDetail"
            Layout.fillWidth: true
            text: row.presenter.diskDetail
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
            elide: Text.ElideMiddle
            maximumLineCount: 1
            Accessible.name: text
        }
    }

    VandrelSecondaryButton {
        id: diskButton

        objectName: "diskButton"
        text: row.presenter.diskButtonTitle
        Accessible.description: row.presenter.diskButtonHelp
        onClicked: row.presenter.openDriveWizard()

        VandrelToolTip {
            text: row.presenter.diskButtonHelp
            shown: diskButton.hovered || diskButton.visualFocus
        }
    }
}
