// The popover's ways to close: Escape and a press outside close it and clear the owner's
// flag; the owner clearing its flag closes it; its content exists only while it is open.
import QtQuick
import QtTest
import Vandrel.Design
import Vandrel.Sections
import "../../quick"

GuardedTestCase {
    id: testCase

    name: "Popover"

    Item {
        id: owner

        property bool flag: false
        property int dismissals: 0

        x: 100
        y: 100
        width: 120
        height: 30

        VandrelPopover {
            id: popover

            anchorItem: owner
            shown: owner.flag
            onDismissed: {
                owner.dismissals += 1
                owner.flag = false
            }
            content: Component {
                Text {
                    objectName: "inside"
                    text: "Подробности"
                }
            }
        }
    }

    function init() {
        failOnWarning(/.*/)
        owner.flag = false
        owner.dismissals = 0
        tryVerify(() => !popover.visible)
    }

    function openIt() {
        owner.flag = true
        tryVerify(() => popover.opened)
        verify(findChild(popover.contentItem, "inside"))
        compare(popover.contentItem.item.text, "Подробности")
    }

    function test_closedHasNoContent() {
        verify(!popover.contentItem.item)
    }

    function test_escapeCloses() {
        openIt()
        keyClick(Qt.Key_Escape)
        tryVerify(() => !popover.visible)
        compare(owner.flag, false)
        compare(owner.dismissals, 1)
        verify(!popover.contentItem.item)
    }

    function test_pressOutsideCloses() {
        openIt()
        mouseClick(testCase, 900, 600)
        tryVerify(() => !popover.visible)
        compare(owner.flag, false)
        compare(owner.dismissals, 1)
        verify(!popover.contentItem.item)
    }

    function test_ownerCloses() {
        openIt()
        owner.flag = false
        tryVerify(() => !popover.visible)
        compare(owner.dismissals, 0)
        verify(!popover.contentItem.item)
    }
}
