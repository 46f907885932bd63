// Stand-in of the catalog sign-in: its bypass sets catalogGateBypassed (the model stores it).
import QtQuick
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

Rectangle {
    id: screen

    required property var model

    color: VandrelTheme.canvas

    ColumnLayout {
        anchors.centerIn: parent
        width: 420
        spacing: 16

        VandrelEmptyState {
            title: "Онлайн-каталог"
            systemImage: "externaldrive"
            description: "Подключите этот компьютер к каталогу компании."
        }

        VandrelSecondaryButton {
            objectName: "bypassButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Продолжить без каталога"
            onClicked: screen.model.catalogGateBypassed = true
        }
    }
}
