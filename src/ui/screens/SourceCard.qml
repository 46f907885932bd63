// The cloud source card: without a connection the App Key form; connected, the media profile,
// the cloud folders to archive with their ticks (a list that scrolls beyond 480 px), the
// listing's error, "more folders" and the closing hint. Every change is saved at once by the
// presenter.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

ColumnLayout {
    id: card

    required property var model
    required property SettingsPresenter presenter
    readonly property bool connected: card.model ? card.model.dropboxConnected : false

    spacing: 12

    ColumnLayout {
        objectName: "appKeyForm"
        Layout.fillWidth: true
        visible: !card.connected
        spacing: 12

        Text {
            Layout.fillWidth: true
            text: "Публичный ключ приложения Dropbox (App Key)"
            textFormat: Text.PlainText
            font: VandrelTheme.callout
            color: VandrelTheme.textPrimary
            wrapMode: Text.Wrap
        }

        RowLayout {
            Layout.fillWidth: true

            TextField {
                objectName: "appKeyField"
                Layout.fillWidth: true
                Layout.maximumWidth: 360
                placeholderText: "App Key"
                text: card.model ? card.model.dropboxAppKey : ""
                font: VandrelTheme.body
                color: VandrelTheme.textPrimary
                placeholderTextColor: VandrelTheme.textTertiary
                Accessible.name: "App Key"
                onTextEdited: if (card.model)
                    card.model.dropboxAppKey = text

                background: Rectangle {
                    implicitHeight: 28
                    radius: 6
                    color: VandrelTheme.control
                    border.width: 1
                    border.color: VandrelTheme.border
                }
            }

            VandrelPrimaryButton {
                objectName: "connectDropboxButton"
                text: "Подключить Dropbox…"
                onClicked: card.presenter.connectDropbox()
            }

            Item {
                Layout.fillWidth: true
            }
        }

        Text {
            Layout.fillWidth: true
            text: "Вход завершается в браузере. Программа получает доступ только на чтение и никогда не изменяет и не удаляет файлы в Dropbox."
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }

    ColumnLayout {
        id: form

        objectName: "selectionForm"
        Layout.fillWidth: true
        visible: card.connected

        readonly property bool loading: card.model ? card.model.sourceFoldersLoading : false
        readonly property var listingError: card.model ? card.model.sourceFoldersErrorMessage : null
        readonly property bool hasMore: card.model ? card.model.sourceFolderHasMore.length > 0 : false
        readonly property bool pageLoading: card.model ? card.model.sourceTreeLoadingPaths.length > 0 : false

        spacing: 12

        Text {
            text: "Что архивируем"
            textFormat: Text.PlainText
            font: VandrelTheme.bodyEmphasized
            color: VandrelTheme.textPrimary
        }

        ColumnLayout {
            objectName: "profilePicker"
            spacing: 4
            Accessible.role: Accessible.Grouping
            Accessible.name: "Профиль"

            Text {
                text: "Профиль"
                textFormat: Text.PlainText
                font: VandrelTheme.callout
                color: VandrelTheme.textSecondary
            }

            Repeater {
                model: [
                    { label: "Видео (RAW и монтажные материалы)", value: "video_raw" },
                    { label: "Фото (RAW)", value: "photo_raw" },
                    { label: "Фото и видео", value: "photo_video" }
                ]

                RadioButton {
                    id: choice

                    required property var modelData

                    text: modelData.label
                    font: VandrelTheme.body
                    topPadding: 3
                    bottomPadding: 3
                    checked: card.presenter.mediaProfile === modelData.value
                    Accessible.name: text
                    onToggled: {
                        card.presenter.chooseMediaProfile(modelData.value)
                        checked = Qt.binding(() => card.presenter.mediaProfile === choice.modelData.value)
                    }

                    indicator: Rectangle {
                        x: choice.leftPadding
                        y: (choice.height - height) / 2
                        implicitWidth: 16
                        implicitHeight: 16
                        radius: 8
                        color: VandrelTheme.control
                        border.width: choice.visualFocus ? 2 : 1
                        border.color: choice.visualFocus || choice.checked ? VandrelTheme.accent : VandrelTheme.border

                        Rectangle {
                            anchors.centerIn: parent
                            visible: choice.checked
                            width: 8
                            height: 8
                            radius: 4
                            color: VandrelTheme.accent
                        }
                    }

                    contentItem: Text {
                        leftPadding: choice.indicator.width + choice.spacing
                        text: choice.text
                        textFormat: Text.PlainText
                        font: choice.font
                        color: VandrelTheme.textPrimary
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: VandrelTheme.divider
        }

        RowLayout {
            Layout.fillWidth: true

            Text {
                Layout.fillWidth: true
                text: "Папки Dropbox, которые архивируем"
                textFormat: Text.PlainText
                font: VandrelTheme.bodyEmphasized
                color: VandrelTheme.textPrimary
                elide: Text.ElideRight
            }

            VandrelSecondaryButton {
                objectName: "refreshFoldersButton"
                text: form.loading ? "Обновляем…" : "Обновить список"
                enabled: !form.loading
                onClicked: card.presenter.refreshFolderList()
            }
        }

        VandrelBanner {
            objectName: "listingErrorBanner"
            visible: form.listingError !== null && form.listingError !== undefined
            tone: VandrelTone.Warning
            title: "Список папок не прочитан"
            detail: visible ? form.listingError : ""
        }

        Text {
            objectName: "noFoldersText"
            visible: card.presenter.folderRowCount === 0
            text: "Список папок ещё не загружен."
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
        }

        ListView {
            id: folderList

            objectName: "folderList"
            Layout.fillWidth: true
            implicitHeight: Math.min(contentHeight, 480)
            visible: count > 0
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            model: card.presenter.folderRows
            ScrollBar.vertical: ScrollBar {
                policy: folderList.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            delegate: CheckBox {
                id: row

                required property string folderId
                required property string name
                required property string pathDisplay
                required property bool selected

                width: ListView.view.width - (folderList.interactive ? 12 : 0)
                text: name
                checked: selected
                Accessible.name: name + ", " + pathDisplay
                onToggled: {
                    card.presenter.setFolderSelected(folderId, checked)
                    checked = Qt.binding(() => row.selected)
                }

                indicator: VandrelCheckIndicator {
                    control: row
                    x: row.leftPadding
                    y: (row.height - height) / 2
                }

                contentItem: RowLayout {
                    spacing: 8

                    Item {
                        implicitWidth: row.indicator.width
                    }

                    Text {
                        Layout.fillWidth: true
                        Layout.preferredWidth: implicitWidth
                        Layout.maximumWidth: implicitWidth
                        Layout.minimumWidth: Math.min(implicitWidth, 160)
                        text: row.name
                        textFormat: Text.PlainText
                        font: VandrelTheme.body
                        color: VandrelTheme.textPrimary
                        elide: Text.ElideRight
                    }

                    Text {
                        Layout.fillWidth: true
                        Layout.preferredWidth: implicitWidth
                        Layout.minimumWidth: 0
                        text: row.pathDisplay
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.textTertiary
                        elide: Text.ElideMiddle
                    }
                }
            }
        }

        VandrelSecondaryButton {
            objectName: "moreFoldersButton"
            visible: form.hasMore
            text: "Показать ещё папки Dropbox"
            enabled: !form.pageLoading
            onClicked: card.presenter.loadMoreFolders()
        }

        Text {
            Layout.fillWidth: true
            text: "Выбор сохраняется сразу. Через пару секунд после последнего изменения программа сама сверит Dropbox с дисками и пересчитает план — кнопку нажимать не нужно."
            textFormat: Text.PlainText
            font: VandrelTheme.caption
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
