// The cloud account's two cards. While the account is not connected: the sign-in help (what
// to do, the vendor's App Console link, the loopback callback, the read-only permissions) and
// the form: the public app key (two-way with the model's dropboxAppKey), the callback picker
// (the model's oauthRedirectMode), its redirect address and the connect button. Connected:
// only the connected mark. Nothing is checked here: the model refuses a blank key.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Sections

// Cards under a condition are made by loaders (and rows by repeaters) in this file's context,
// so the ids resolve; the linter does not follow ids into a component assigned to a property.
// qmllint disable unqualified

ColumnLayout {
    id: cards

    required property var model
    required property SourcesViewPresenter presenter

    spacing: 16

    Loader {
        objectName: "signInHelpLoader"
        Layout.fillWidth: true
        visible: active
        active: !cards.presenter.connected
        sourceComponent: VandrelCardGroupBox {
            objectName: "signInHelpCard"
            title: "Подключение Dropbox"

            SymbolLabel {
                symbol: "person.crop.circle.badge.exclamationmark"
                text: "Требуется безопасный вход с доступом только для чтения"
                color: VandrelTheme.warning
            }

            Text {
                Layout.fillWidth: true
                text: "Откройте App Console, выберите Vandrel, скопируйте публичный App key и вставьте его ниже."
                textFormat: Text.PlainText
                font: VandrelTheme.body
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
            }

            OverviewPlainButton {
                objectName: "appConsoleLink"
                text: "Открыть Dropbox App Console"
                Accessible.role: Accessible.Link
                Accessible.description: "Открывает страницу Dropbox, где находится публичный App key"
                onClicked: cards.presenter.openAppConsole()
            }

            SelectableCaption {
                objectName: "callbackLine"
                text: "Callback должен быть: http://127.0.0.1:53682/oauth/callback"
                font.family: "monospace"
            }

            SelectableCaption {
                text: "Разрешения: только account_info.read, files.metadata.read, files.content.read и file_requests.read."
            }

            SelectableCaption {
                text: "App Secret и OAuth tokens сюда не вводятся."
            }
        }
    }

    VandrelCardGroupBox {
        objectName: "dropboxCard"
        title: "Dropbox"

        SymbolLabel {
            objectName: "connectedMark"
            visible: cards.presenter.connected
            symbol: "checkmark.circle.fill"
            text: "Dropbox подключён"
            color: VandrelTheme.success
        }

        Loader {
            objectName: "signInFormLoader"
            Layout.fillWidth: true
            visible: active
            active: !cards.presenter.connected
            sourceComponent: ColumnLayout {
                spacing: 8

                CardTextField {
                    objectName: "appKeyField"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 480
                    placeholderText: "Вставьте публичный App Key из Dropbox App Console"
                    text: cards.model ? cards.model.dropboxAppKey : ""
                    onTextEdited: if (cards.model)
                        cards.model.dropboxAppKey = text
                }

                RowLayout {
                    spacing: 8

                    Text {
                        text: "OAuth callback"
                        textFormat: Text.PlainText
                        font: VandrelTheme.body
                        color: VandrelTheme.textPrimary
                    }

                    ComboBox {
                        id: redirectPicker

                        objectName: "redirectPicker"
                        Layout.preferredWidth: 200
                        model: cards.presenter.redirectModes
                        currentIndex: cards.presenter.redirectModeIndex
                        font: VandrelTheme.body
                        Accessible.name: "OAuth callback"
                        onActivated: index => cards.presenter.chooseRedirectMode(cards.presenter.redirectModes[index])

                        contentItem: Text {
                            leftPadding: 10
                            text: redirectPicker.displayText
                            textFormat: Text.PlainText
                            font: VandrelTheme.body
                            color: VandrelTheme.textPrimary
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }

                        indicator: VandrelSymbol {
                            x: redirectPicker.width - width - 8
                            y: (redirectPicker.height - height) / 2
                            name: "chevron.down"
                            size: 12
                            color: VandrelTheme.textSecondary
                        }

                        background: Rectangle {
                            implicitHeight: 28
                            radius: 6
                            color: VandrelTheme.control
                            border.width: redirectPicker.visualFocus ? 2 : 1
                            border.color: redirectPicker.visualFocus ? VandrelTheme.accent : VandrelTheme.border
                        }
                    }
                }

                SelectableCaption {
                    objectName: "redirectLine"
                    text: cards.presenter.redirectLine
                    font.family: "monospace"
                }

                VandrelPrimaryButton {
                    objectName: "connectDropboxButton"
                    text: "Подключить Dropbox…"
                    onClicked: cards.presenter.connectDropbox()
                }

                Text {
                    Layout.fillWidth: true
                    text: "App Key не является секретом. OAuth tokens сохраняются только в хранилище паролей."
                    textFormat: Text.PlainText
                    font: VandrelTheme.body
                    color: VandrelTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
