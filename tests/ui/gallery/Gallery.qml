// Every widget of the design system in its states, on the canvas, 1040 wide.
import QtQuick
import QtQuick.Layouts
import Vandrel.Design

Rectangle {
    id: gallery

    width: 1040
    height: page.implicitHeight + 40
    color: VandrelTheme.canvas

    ColumnLayout {
        id: page

        x: 20
        y: 20
        width: parent.width - 40
        spacing: 14

        VandrelLocalScreenBar {
            title: "Архив"
            subtitle: "Диски, папки и проверки архива"

            VandrelHeaderButton {
                text: "Обновить"
                leftPadding: 10
                rightPadding: 10
                topPadding: 4
                bottomPadding: 4
            }
        }

        VandrelLocalScreenBar {
            compactLayout: true
            title: "Компактная панель"
            subtitle: "40 точек, поля 16"
        }

        VandrelTitle {
            title: "Очередь архивации"
            subtitle: "Проекты, которые ждут переноса на архивные диски"

            VandrelPrimaryButton {
                text: "Начать архивацию"
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 4
            columnSpacing: 10
            rowSpacing: 10

            VandrelPrimaryButton {
                text: "Основная"
            }
            VandrelPrimaryButton {
                text: "Нажата"
                down: true
            }
            VandrelPrimaryButton {
                text: "Выключена"
                enabled: false
            }
            VandrelPrimaryButton {
                id: focusedPrimary

                text: "В фокусе"
            }
            VandrelSecondaryButton {
                text: "Вторичная"
            }
            VandrelSecondaryButton {
                text: "Нажата"
                down: true
            }
            VandrelSecondaryButton {
                text: "Выключена"
                enabled: false
            }
            VandrelHeaderButton {
                text: "Заголовок"
                leftPadding: 10
                rightPadding: 10
                topPadding: 4
                bottomPadding: 4
            }
        }

        RowLayout {
            spacing: 10

            VandrelSecondaryButton {
                Layout.preferredWidth: 190
                text: "Перенести незапущенные проекты на текущий диск"
            }
            VandrelSecondaryButton {
                Layout.preferredWidth: 330
                text: "Перенести незапущенные проекты на диск"
            }
            VandrelHeaderButton {
                text: "Выключена"
                enabled: false
                leftPadding: 10
                rightPadding: 10
                topPadding: 4
                bottomPadding: 4
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 20

            ColumnLayout {
                Layout.preferredWidth: 480
                Layout.alignment: Qt.AlignTop
                spacing: 12

                VandrelSectionTitle {
                    title: "Диски"
                    subtitle: "Подключённые архивные диски и их свободное место"
                    systemImage: "externaldrive"

                    VandrelStatusChip {
                        title: "2 подключено"
                        color: VandrelTheme.success
                    }
                }

                VandrelSectionTitle {
                    title: "Раздел без значка"
                }

                Flow {
                    Layout.fillWidth: true
                    spacing: 8

                    VandrelStatusChip {
                        title: "Скачивается"
                        color: VandrelTheme.accent
                    }
                    VandrelStatusChip {
                        title: "На диске"
                        systemImage: "checkmark.circle.fill"
                        color: VandrelTheme.success
                    }
                    VandrelStatusChip {
                        title: "Ждёт свой диск"
                        systemImage: "exclamationmark.triangle.fill"
                        color: VandrelTheme.warning
                    }
                    VandrelStatusChip {
                        title: "Нужно разобраться"
                        color: VandrelTheme.danger
                        emphasized: true
                    }
                    VandrelStatusChip {
                        title: "Проверено"
                        systemImage: "checkmark.circle.fill"
                        color: VandrelTheme.verification
                        emphasized: true
                    }
                    VandrelStatusChip {
                        title: "Пауза запрошена — докачиваю текущую часть…"
                        color: VandrelTheme.textSecondary
                    }
                }

                RowLayout {
                    spacing: 12

                    VandrelMetric {
                        title: "Скачано"
                        value: "1,24 ТБ"
                        tone: VandrelTheme.accent
                    }
                    VandrelMetric {
                        title: "Скорость"
                        value: Format.speedText(118489088)
                    }
                    VandrelMetric {
                        title: "Проверено контрольными суммами"
                        value: Format.groupedCount(128345)
                        tone: VandrelTheme.success
                    }
                }

                RowLayout {
                    spacing: 10

                    VandrelStatusDot {
                        color: VandrelTheme.success
                    }
                    VandrelStatusDot {
                        color: VandrelTheme.warning
                    }
                    VandrelStatusDot {
                        color: VandrelTheme.danger
                    }
                    VandrelStatusDot {
                        color: VandrelTheme.textTertiary
                    }
                    Text {
                        text: "ETA:"
                        font: VandrelTheme.callout
                        color: VandrelTheme.textSecondary
                    }
                    VandrelETAText {
                        font: VandrelTheme.callout
                        estimate: ({ status: "ready", seconds: 5400, basisMinutes: 10, calculatedAt: 0 })
                    }
                    VandrelETAText {
                        font: VandrelTheme.callout
                        estimate: ({ status: "warming_up", basisMinutes: 0, calculatedAt: 0 })
                    }
                    VandrelETAText {
                        font: VandrelTheme.callout
                        estimate: ({ status: "insufficient_data", basisMinutes: 0, calculatedAt: 0 })
                    }
                }

                VandrelDashedRule {}

                VandrelTrackPicker {
                    track: "video"
                }

                VandrelCollapsible {
                    title: "Хранение файлов"
                    subtitle: "Сколько дней держать копии после проверки на диске"
                    icon: "tray"
                    expanded: true

                    content: Component {
                        Text {
                            text: "Содержимое раскрытой панели: настройки, списки и кнопки."
                            font: VandrelTheme.body
                            color: VandrelTheme.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                }

                VandrelCollapsible {
                    title: "Свёрнутая панель без значка"
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 10

                VandrelBanner {
                    tone: VandrelTone.Info
                    title: "Каталог компании не подключён"
                    detail: "Подключите устройство, чтобы диски появились в общем каталоге."
                    actionTitle: "Подключить"
                }
                VandrelBanner {
                    tone: VandrelTone.Success
                    title: "Проблема исправлена"
                }
                VandrelBanner {
                    tone: VandrelTone.Warning
                    title: "Диск «Архив 07» почти заполнен"
                    detail: "Свободно 38 ГБ. Подготовьте следующий диск, чтобы очередь не остановилась ночью; длинный текст переносится по словам."
                }
                VandrelBanner {
                    tone: VandrelTone.Danger
                    title: "<b>Файл</b> не открывается как видео"
                    detail: "Разметка показывается как набрана: <i>курсив</i>"
                    actionTitle: "Искать замену"
                }

                VandrelPanel {
                    VandrelEmptyState {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        title: "Очередь пуста"
                        systemImage: "tray"
                        description: "Когда появятся новые проекты, они будут здесь."
                    }
                }
            }
        }

        VandrelActivityPanel {
            model: scanModel
        }

        VandrelActivityPanel {
            model: syncModel
        }
    }

    // Called once the window is active: shows the focus outline.
    function focusDemo() {
        focusedPrimary.forceActiveFocus(Qt.TabFocusReason)
    }
}
