// The catalog sign-in: pairs this computer with the company catalog in the browser. A
// scroll column (at most 640 wide, centred) of the brand header, the card with the intro or
// waiting phase, its message and the bypass offer, and the footer. Lays out and binds;
// CatalogSignInPresenter decides.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vandrel.Design
import Vandrel.Screens

Rectangle {
    id: screen

    required property var model

    color: VandrelTheme.canvas
    Accessible.role: Accessible.Pane
    Accessible.name: "Подключение к каталогу"

    CatalogSignInPresenter {
        id: logic

        model: screen.model
    }

    ScrollView {
        id: scroll

        anchors.fill: parent
        clip: true
        contentWidth: availableWidth
        contentHeight: column.implicitHeight + 40
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        ColumnLayout {
            id: column

            x: Math.max(20, (scroll.availableWidth - width) / 2)
            y: 20
            width: Math.min(scroll.availableWidth - 40, 640)
            spacing: 16

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                RowLayout {
                    spacing: 4

                    VandrelSymbol {
                        name: "externaldrive.badge.icloud"
                        color: VandrelTheme.accent
                        size: 14
                    }

                    Text {
                        text: "VANDREL"
                        textFormat: Text.PlainText
                        font.family: VandrelTheme.captionEmphasized.family
                        font.pixelSize: VandrelTheme.captionEmphasized.pixelSize
                        font.weight: VandrelTheme.captionEmphasized.weight
                        font.letterSpacing: 0.7
                        color: VandrelTheme.textTertiary
                    }
                }

                Text {
                    objectName: "signInTitle"
                    Layout.fillWidth: true
                    text: "Подключите этот компьютер к каталогу"
                    textFormat: Text.PlainText
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                    color: VandrelTheme.textPrimary
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                Text {
                    Layout.fillWidth: true
                    text: "Каталог — общая база всех архивов. Он знает, какие проекты уже лежат на каких дисках, и не даёт скачать одно и то же дважды. Пока этот компьютер к нему не подключён, остальные разделы недоступны."
                    textFormat: Text.PlainText
                    font: VandrelTheme.callout
                    color: VandrelTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }

            Pane {
                objectName: "signInCard"
                Layout.fillWidth: true
                padding: 16
                palette.dark: VandrelTheme.accent
                palette.midlight: VandrelTheme.control

                background: Rectangle {
                    radius: 10
                    color: VandrelTheme.panelBackground
                    border.color: VandrelTheme.divider
                    border.width: 1
                }

                ColumnLayout {
                    width: parent.width
                    spacing: 12

                    VandrelBanner {
                        objectName: "serverBanner"
                        visible: logic.bannerVisible
                        tone: VandrelTone.Warning
                        title: logic.bannerTitle
                        detail: logic.bannerDetail
                    }

                    ColumnLayout {
                        objectName: "introPhase"
                        Layout.fillWidth: true
                        visible: !logic.waiting
                        spacing: 12

                        Text {
                            Layout.fillWidth: true
                            text: "Подтверждение открывается в браузере — тем же рабочим аккаунтом, что и в Rotaplan. Каталог один на всю компанию: все наши диски и что на них записано, с какого бы компьютера и под каким бы аккаунтом их ни проверяли."
                            textFormat: Text.PlainText
                            font: VandrelTheme.callout
                            color: VandrelTheme.textSecondary
                            wrapMode: Text.Wrap
                        }

                        Text {
                            Layout.fillWidth: true
                            text: "Нужен другой аккаунт — на странице подтверждения нажмите «Выйти и войти другим аккаунтом», затем подтвердите код."
                            textFormat: Text.PlainText
                            font: VandrelTheme.caption
                            color: VandrelTheme.textTertiary
                            wrapMode: Text.Wrap
                        }

                        RowLayout {
                            spacing: 10

                            VandrelPrimaryButton {
                                objectName: "connectButton"
                                text: logic.connectLabel
                                enabled: logic.buttonsEnabled
                                Accessible.name: text
                                onClicked: logic.connectDevice()
                            }
                        }
                    }

                    ColumnLayout {
                        objectName: "waitingPhase"
                        Layout.fillWidth: true
                        visible: logic.waiting
                        spacing: 12

                        Text {
                            text: "Подтвердите в браузере"
                            textFormat: Text.PlainText
                            font: VandrelTheme.bodyEmphasized
                            color: VandrelTheme.textPrimary
                        }

                        // «Подключить этот Mac» is the approval page's button as the catalog
                        // server labels it, quoted in its own wording (not this platform's).
                        Text {
                            objectName: "approvalHint"
                            Layout.fillWidth: true
                            text: "Страница подтверждения уже открыта. Если вы вошли на сайт разрешённым аккаунтом — нажмите там «Подключить этот Mac» и вернитесь сюда. Вводить ничего не нужно."
                            textFormat: Text.PlainText
                            font: VandrelTheme.callout
                            color: VandrelTheme.textSecondary
                            wrapMode: Text.Wrap
                        }

                        Flow {
                            Layout.fillWidth: true
                            spacing: 10

                            VandrelPrimaryButton {
                                objectName: "pollButton"
                                text: "Проверить подтверждение"
                                enabled: logic.buttonsEnabled
                                Accessible.name: text
                                onClicked: logic.poll()
                            }

                            VandrelSecondaryButton {
                                objectName: "reopenButton"
                                text: "Открыть страницу ещё раз"
                                enabled: logic.buttonsEnabled
                                Accessible.name: text
                                onClicked: logic.reopenApprovalPage()
                            }

                            VandrelSecondaryButton {
                                objectName: "restartButton"
                                text: "Начать заново"
                                enabled: logic.buttonsEnabled
                                Accessible.name: text
                                onClicked: logic.connectDevice()
                            }
                        }
                    }

                    Text {
                        objectName: "signInMessage"
                        Layout.fillWidth: true
                        visible: logic.message !== ""
                        text: logic.message
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.textSecondary
                        wrapMode: Text.Wrap
                        Accessible.name: text
                    }

                    ColumnLayout {
                        objectName: "bypassOffer"
                        Layout.fillWidth: true
                        visible: logic.bypassOffered
                        spacing: 12

                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: 1
                            color: VandrelTheme.divider
                        }

                        VandrelSecondaryButton {
                            objectName: "bypassButton"
                            text: "Продолжить без каталога"
                            Accessible.name: text
                            onClicked: logic.bypass()
                        }

                        Text {
                            Layout.fillWidth: true
                            text: "Диски и очередь будут работать, но программа не сможет свериться с другими компьютерами — что-то может скачаться повторно. Сверху останется полоска с кнопкой «Подключить», и этот экран больше не встанет поперёк."
                            textFormat: Text.PlainText
                            font: VandrelTheme.caption
                            color: VandrelTheme.textTertiary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                RowLayout {
                    spacing: 6

                    VandrelSymbol {
                        name: "lock.shield.fill"
                        color: VandrelTheme.success
                        size: 12
                    }

                    Text {
                        text: "Dropbox только чтение — удаление и запись недоступны"
                        textFormat: Text.PlainText
                        font: VandrelTheme.caption
                        color: VandrelTheme.success
                    }
                }

                Text {
                    objectName: "versionText"
                    text: logic.versionText
                    textFormat: Text.PlainText
                    font: VandrelTheme.caption
                    color: VandrelTheme.textSecondary
                }
            }
        }
    }
}
