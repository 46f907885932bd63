// A test case that fails on any warning logged while a test function runs.
import QtQuick
import QtTest

TestCase {
    visible: true  // TestCase hides itself, and hidden items get no mouse events
    when: windowShown
    width: 1040
    height: 700

    function init() {
        failOnWarning(/.*/)
    }
}
