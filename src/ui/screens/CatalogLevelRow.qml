// A tree level without its listing: a small progress indicator that asks for the listing
// when it is made ("loading": the remote level, the local level, or a section's roots), or
// the text of a local level whose load ended without one ("levelError").
import QtQuick
import QtQuick.Controls.Basic
import Vandrel.Design
import Vandrel.Screens

Item {
    id: row

    required property CatalogScreenPresenter presenter
    required property string kind
    required property string rowId
    required property int depth
    required property string title
    required property bool inCard
    required property bool cardBottom
    required property string volumeUUID
    required property string rootPath
    required property string path

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: (kind === "loading" ? 24 : message.implicitHeight + 8) + (cardBottom ? 16 : 0)

    Component.onCompleted: {
        if (kind !== "loading")
            return;
        if (rowId.startsWith("remoteLevel|"))
            presenter.loadRemoteLevel(volumeUUID, path);
        else if (rowId.startsWith("localLevel|"))
            presenter.loadLocalLevel(volumeUUID, rootPath, path);
    }

    PanelSlice {
        bordered: false
        visible: row.inCard
        x: 20
        width: row.width - 40
        height: row.height
        roundBottom: row.cardBottom
    }

    BusyIndicator {
        objectName: "levelIndicator"
        padding: 0
        visible: row.kind === "loading"
        running: visible
        x: (row.inCard ? 36 : 20) + row.depth * 22 + 8
        y: 4
        width: 16
        height: 16
        palette.dark: VandrelTheme.accent
        Accessible.name: "Загружается"
    }

    Text {
        id: message

        objectName: "levelError"
        visible: row.kind === "levelError"
        x: 20 + row.depth * 22 + 8
        y: 4
        width: row.width - x - 20
        text: row.title
        textFormat: Text.PlainText
        font: VandrelTheme.caption
        color: VandrelTheme.warning
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.name: text
    }
}
