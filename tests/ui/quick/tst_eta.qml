// The ETA text: the Format singleton's wording and the quiet colour for texts without a figure.
import QtQuick
import QtTest
import Vandrel.Design

GuardedTestCase {
    id: testCase

    name: "ETAText"

    Component {
        id: eta

        VandrelETAText {
            font: VandrelTheme.caption
        }
    }

    function estimate(status, seconds) {
        return { status: status, seconds: seconds, basisMinutes: 5, calculatedAt: 1700000000 }
    }

    function test_rows_data() {
        return [
            { tag: "nothing", estimate: null, fallback: null, text: "считаем…", quiet: true },
            { tag: "fallback 0", estimate: null, fallback: 0, text: "≈ 0 с", quiet: false },
            { tag: "warming up", estimate: estimate("warming_up", null), fallback: 90, text: "считаем…", quiet: true },
            { tag: "ready", estimate: estimate("ready", 180), fallback: 90, text: "≈ 3 мин", quiet: false },
            { tag: "ready without seconds", estimate: estimate("ready", null), fallback: 90, text: "считаем…",
              quiet: true },
            { tag: "too little data", estimate: estimate("insufficient_data", null), fallback: null,
              text: "мало данных", quiet: true },
            { tag: "too little data, fallback", estimate: estimate("insufficient_data", null), fallback: 90,
              text: "≈ 1 мин", quiet: false },
        ]
    }

    function test_rows(data) {
        const text = createTemporaryObject(eta, testCase, { estimate: data.estimate, fallbackSeconds: data.fallback })
        compare(text.text, data.text)
        compare(text.color, data.quiet ? VandrelTheme.textSecondary : VandrelTheme.textPrimary)
        compare(text.font.pixelSize, 11)
    }

    function test_formatFaces() {
        compare(Format.speedText(1572864), "1,5 МБ/с")
        compare(Format.humanDuration(90061), "1 д 1 ч")
        compare(Format.shortLabel("waiting_for_new_disk"), "Ждёт свой диск")
        compare(Format.destinationTitle({ mediaTrack: "video", displayName: "Video archive" }), "Видеоархив")
        compare(Format.optionalDateText(null), "—")
        compare(Format.optionalDateText(new Date(Date.UTC(2024, 4, 1, 9, 5))), "1 мая 2024, 09:05")
        compare(Format.groupedCount(12345), "12\u00a0345")
        compare(Format.elapsedClockText(new Date(Date.UTC(2024, 0, 1)), new Date(Date.UTC(2024, 0, 1, 1, 1, 1))),
                "01:01:01")
    }
}
