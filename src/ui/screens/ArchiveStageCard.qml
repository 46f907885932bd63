// The stage card of the archive screen: the stage header (symbol, title, description), a
// divider, the track's disk, the action row with the disabled reason, the pause line and the
// notice of a failed check or plan with its repair.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

VandrelPanel {
    id: card

    required property ArchiveScreenPresenter presenter

    objectName: "stageCard"
    Accessible.role: Accessible.Grouping
    Accessible.name: presenter.headerTitle

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            VandrelSymbol {
                objectName: "stageSymbol"
                Layout.alignment: Qt.AlignTop
                name: card.presenter.headerSymbol
                color: VandrelTheme.color(card.presenter.headerTone)
                size: 22
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                Text {
                    objectName: "stageTitle"
                    Layout.fillWidth: true
                    text: card.presenter.headerTitle
                    textFormat: Text.PlainText
                    font.family: VandrelTheme.body.family
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: VandrelTheme.textPrimary
                    wrapMode: Text.Wrap
                    Accessible.name: text
                }

                Text {
                    objectName: "stageDescription"
                    Layout.fillWidth: true
                    text: card.presenter.headerDescription
                    textFormat: Text.PlainText
                    font: VandrelTheme.body
                    color: VandrelTheme.textSecondary
                    wrapMode: Text.Wrap
                    Accessible.name: text
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: VandrelTheme.divider
        }

        TrackDiskCard {
            presenter: card.presenter
        }

        ArchiveActionRow {
            presenter: card.presenter
        }

        Text {
            objectName: "disabledReason"
            Layout.fillWidth: true
            visible: text !== ""
            text: card.presenter.primaryDisabledReason
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
            Accessible.name: text
        }

        Text {
            objectName: "pauseLine"
            Layout.fillWidth: true
            visible: text !== ""
            text: card.presenter.pauseLine
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.warning
            wrapMode: Text.Wrap
            Accessible.name: text
        }

        VandrelBanner {
            objectName: "notice"
            visible: card.presenter.noticeVisible
            tone: VandrelTone.Warning
            title: card.presenter.noticeTitle
            detail: card.presenter.noticeDetail
            actionTitle: card.presenter.noticeButtonTitle
            onActionTriggered: card.presenter.performNoticeAction()
        }
    }
}
