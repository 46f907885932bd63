// The media profile's four cards: the profile (three segments), the video formats (unless
// the profile is photo RAW), the photo formats (unless it is video RAW) and the path terms
// left out. Every change is stored at once by the presenter. The terms field, while it holds
// the focus, keeps what is typed and stores each parsed change; without the focus it shows
// the stored terms.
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

    required property SourcesViewPresenter presenter

    spacing: 16

    VandrelCardGroupBox {
        objectName: "profileCard"
        title: "Media profile"

        RowLayout {
            spacing: 10

            Text {
                text: "Что архивируем"
                textFormat: Text.PlainText
                font: VandrelTheme.body
                color: VandrelTheme.textPrimary
            }

            Row {
                objectName: "profilePicker"
                spacing: 0
                Accessible.role: Accessible.PageTabList
                Accessible.name: "Что архивируем"

                ButtonGroup {
                    id: profileGroup
                }

                Repeater {
                    model: cards.presenter.mediaProfiles

                    Button {
                        id: segment

                        required property var modelData

                        objectName: "profile_" + modelData.raw
                        checkable: true
                        checked: cards.presenter.mediaProfile === modelData.raw
                        ButtonGroup.group: profileGroup
                        implicitHeight: 28
                        leftPadding: 14
                        rightPadding: 14
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.label
                        Keys.onReturnPressed: segment.clicked()
                        Keys.onEnterPressed: segment.clicked()
                        onClicked: {
                            cards.presenter.chooseMediaProfile(modelData.raw)
                            checked = Qt.binding(() => cards.presenter.mediaProfile === segment.modelData.raw)
                        }

                        contentItem: Text {
                            text: segment.modelData.label
                            textFormat: Text.PlainText
                            font: VandrelTheme.buttonLabel
                            color: segment.checked ? VandrelTheme.textPrimary : VandrelTheme.textSecondary
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }

                        background: Rectangle {
                            color: segment.checked ? VandrelTheme.accent : VandrelTheme.control
                            border.width: segment.visualFocus ? 2 : 1
                            border.color: segment.visualFocus ? VandrelTheme.accent : VandrelTheme.border
                            radius: 6
                        }
                    }
                }
            }
        }

        SymbolLabel {
            symbol: "checkmark.shield.fill"
            text: "Профиль реально управляет Inventory и Queue eligibility."
            color: VandrelTheme.success
        }

        Text {
            Layout.fillWidth: true
            text: "Невыбранные и неизвестные форматы остаются в Inventory с причиной исключения."
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }

    Loader {
        objectName: "videoFormatsLoader"
        Layout.fillWidth: true
        visible: active
        active: cards.presenter.videoFormatsShown
        sourceComponent: VandrelCardGroupBox {
            objectName: "videoFormatsCard"
            title: "Video и production audio"

            FormatsHeader {
                onSelectAll: cards.presenter.selectAllVideoFormats()
                onClearAll: cards.presenter.clearVideoFormats()
            }

            ExtensionToggleGrid {
                objectName: "videoFormats"
                names: cards.presenter.videoFormats
                flags: cards.presenter.videoFormatsOn
                onToggled: (name, checked) => cards.presenter.setVideoFormat(name, checked)
            }
        }
    }

    Loader {
        objectName: "photoFormatsLoader"
        Layout.fillWidth: true
        visible: active
        active: cards.presenter.photoFormatsShown
        sourceComponent: VandrelCardGroupBox {
            objectName: "photoFormatsCard"
            title: "Photo RAW и дополнительные photo formats"

            FormatsHeader {
                onSelectAll: cards.presenter.selectAllPhotoFormats()
                onClearAll: cards.presenter.clearPhotoFormats()
            }

            ExtensionToggleGrid {
                objectName: "photoFormats"
                names: cards.presenter.photoFormats
                flags: cards.presenter.photoFormatsOn
                onToggled: (name, checked) => cards.presenter.setPhotoFormat(name, checked)
            }

            Text {
                Layout.fillWidth: true
                text: "RAW-форматы включены по умолчанию. JPG/JPEG/HEIC/TIF/TIFF доступны явно, но не выбираются автоматически."
                textFormat: Text.PlainText
                font: VandrelTheme.caption
                color: VandrelTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }

    VandrelCardGroupBox {
        objectName: "exclusionsCard"
        title: "Исключения папок"

        CardTextField {
            id: termsField

            objectName: "termsField"
            Layout.fillWidth: true
            placeholderText: "Исключить folder/path terms"
            text: cards.presenter.exclusionTermsText
            // Typing detaches the field from the stored terms (their joined form would drop a
            // typed "," or space); leaving it shows them again.
            onActiveFocusChanged: {
                if (activeFocus)
                    text = text
                else
                    text = Qt.binding(() => cards.presenter.exclusionTermsText)
            }
            onTextEdited: cards.presenter.editExclusionTerms(text)
        }

        Text {
            Layout.fillWidth: true
            text: "Эти правила применяются и к Photo, и к Video. Unknown extensions не исчезают из отчёта."
            textFormat: Text.PlainText
            font: VandrelTheme.body
            color: VandrelTheme.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
