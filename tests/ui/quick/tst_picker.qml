// The track picker: "Видео" before "Фото", 180 px wide in any layout, the chosen value emitted.
import QtQuick
import QtQuick.Layouts
import QtTest
import Vandrel.Design

GuardedTestCase {
    id: testCase

    name: "TrackPicker"

    Component {
        id: wideRow

        RowLayout {
            width: 900

            VandrelTrackPicker {
                Layout.fillWidth: true
                track: "photo"
            }
        }
    }

    SignalSpy {
        id: chosen

        signalName: "trackChosen"
    }

    function test_orderWidthAndChoice() {
        const row = createTemporaryObject(wideRow, testCase)
        const picker = row.children[0]
        waitForRendering(row)
        compare(picker.width, 180)
        compare(picker.Accessible.name, "Что архивируем")
        const video = findChild(picker, "segment_video")
        const photo = findChild(picker, "segment_photo")
        compare(video.text, "Видео")
        compare(photo.text, "Фото")
        verify(video.x < photo.x)
        verify(photo.chosen && !video.chosen)

        chosen.target = picker
        chosen.clear()
        mouseClick(video)
        compare(chosen.count, 1)
        compare(chosen.signalArguments[0][0], "video")
        compare(picker.track, "photo")  // the caller decides
        picker.track = "video"
        verify(video.chosen && !photo.chosen)
    }
}
