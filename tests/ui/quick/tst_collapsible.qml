// The collapsible panel: the whole header row toggles through the caller, the content exists
// only while expanded, the accessible state follows.
import QtQuick
import QtTest
import Vandrel.Design

GuardedTestCase {
    id: testCase

    name: "Collapsible"

    Component {
        id: collapsible

        VandrelCollapsible {
            id: panel

            property int made: 0

            width: 600
            title: "Хранение"
            subtitle: "Сколько дней держать файлы после архивации"
            onToggleRequested: expanded = !expanded

            content: Component {
                Text {
                    text: "Содержимое"
                    Component.onCompleted: panel.made++
                }
            }
        }
    }

    function test_spacerClickToggles() {
        const panel = createTemporaryObject(collapsible, testCase, { x: 10, y: 10 })
        const header = findChild(panel, "collapsibleHeader")
        const loader = findChild(panel, "collapsibleContent")
        waitForRendering(panel)
        compare(panel.made, 0)
        compare(loader.item, null)
        compare(header.Accessible.description, "свёрнуто")
        compare(header.Accessible.role, Accessible.Button)
        verify(header.Accessible.name.startsWith("Хранение"))

        const spacer = findChild(panel, "headerSpacer")
        verify(spacer.width > 100)
        mouseClick(spacer)
        verify(panel.expanded)
        compare(panel.made, 1)
        verify(loader.item !== null)
        compare(header.Accessible.description, "раскрыто")
        tryCompare(findChild(panel, "chevron"), "rotation", 90)

        mouseClick(header, header.width - 4, header.height / 2)
        verify(!panel.expanded)
        compare(loader.item, null)
        compare(panel.made, 1)
        compare(header.Accessible.description, "свёрнуто")
    }

    function test_withoutIconTheTitleStartsAtThePadding() {
        const panel = createTemporaryObject(collapsible, testCase, { x: 10, y: 10, subtitle: "" })
        waitForRendering(panel)
        const header = findChild(panel, "collapsibleHeader")
        const title = header.contentItem.children[1].children[0]
        compare(title.text, "Хранение")
        compare(title.mapToItem(panel, 0, 0).x, 16)
        compare(panel.padding, 16)
    }

    function test_expandedAtCreation() {
        const panel = createTemporaryObject(collapsible, testCase, { expanded: true })
        compare(panel.made, 1)
    }
}
