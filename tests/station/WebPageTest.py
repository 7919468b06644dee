#!/usr/bin/python3
"""The station's web page in headless Chromium: queue a call from the page, see it on air digit by
digit, see it done in the history; the page speaks German to a German browser. Starts its own
PulseAudio daemon with a null sink (the station streams to it in real time) and its own station.

    web_page_test.py TONKAREL_CLI [SCREENSHOT.png]
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as seen
from selenium.webdriver.support.ui import WebDriverWait

TOKEN = "9c1d" * 16


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(condition, seconds, what):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def browser(profile, language):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1100,1000",
                 "--user-data-dir=" + profile, "--lang=" + language):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def main():
    cli = os.path.abspath(sys.argv[1])
    screenshot = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    work = tempfile.mkdtemp(prefix="tonkarel-web-")
    processes = []
    try:
        home, runtime = os.path.join(work, "home"), os.path.join(work, "run")
        os.makedirs(os.path.join(home, ".config", "tonkarel"))
        os.makedirs(runtime, mode=0o700)
        with open(os.path.join(home, ".asoundrc"), "w") as asoundrc:
            asoundrc.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
        with open(os.path.join(home, ".config", "tonkarel", "tonkarel.conf"), "w") as settings:
            settings.write("token = " + TOKEN + "\n")
        env = {k: v for k, v in os.environ.items()
               if k not in ("PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_CONFIG_HOME", "XDG_STATE_HOME")}
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime)
        processes.append(subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
             "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=web"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: os.path.exists(os.path.join(runtime, "pulse", "native")), 10, "pulseaudio")

        port = free_port()
        log = open(os.path.join(work, "serve.log"), "w")
        processes.append(subprocess.Popen(
            [cli, "serve", "--listen", "127.0.0.1:%d" % port, "--db", os.path.join(work, "station.db"),
             "--station", "web"], env=env, stdout=log, stderr=log))
        base = "http://127.0.0.1:%d" % port

        def answers():
            try:
                request = urllib.request.Request(base + "/api/status", headers={"Authorization": "Bearer " + TOKEN})
                return json.load(urllib.request.urlopen(request, timeout=1))["station"] == "web"
            except OSError:
                return False
        wait_for(answers, 10, "the station")

        driver = browser(os.path.join(work, "profile-en"), "en-US")
        try:
            wait = WebDriverWait(driver, 15)
            driver.get(base + "/")
            token = wait.until(seen.visibility_of_element_located((By.ID, "token")))
            token.send_keys(TOKEN)
            driver.find_element(By.CSS_SELECTOR, "#login button").click()
            target = wait.until(seen.visibility_of_element_located((By.ID, "target")))
            assert driver.find_element(By.ID, "sendButton").text == "Send"
            target.send_keys("123456")
            driver.find_element(By.ID, "sendButton").click()
            # Two more of the same call behind it keep the number on air for a few seconds, long enough
            # for a loaded machine to see the digits lit in turn; a single call is on air for 0.8 s.
            request = urllib.request.Request(base + "/api/calls", data=b'{"call":"123456","repeat":2}',
                                             headers={"Authorization": "Bearer " + TOKEN,
                                                      "Content-Type": "application/json"})
            assert urllib.request.urlopen(request, timeout=5).status == 201
            # The page draws the digits afresh as each entry goes on air: an element read just then is
            # gone, and is read again from the new drawing.
            lit = WebDriverWait(driver, 15, poll_frequency=0.05, ignored_exceptions=[StaleElementReferenceException])
            lit.until(lambda d: "on air" in d.find_element(By.ID, "state").get_attribute("class").replace("onair", "on air"))
            lit.until(lambda d: "".join(s.text for s in d.find_elements(By.CSS_SELECTOR, "#digits span")) == "123456")
            lit.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#digits span.now"))
            if screenshot:
                driver.save_screenshot(screenshot)
            lit.until(lambda d: "123456" in d.find_element(By.CSS_SELECTOR, "#history tr[data-result='done']").text)
            # The token is remembered: a reload goes straight to the page.
            driver.refresh()
            wait.until(seen.visibility_of_element_located((By.ID, "target")))

            # Back-to-back calls: each is shown on air, by its own digits, for most of its time.
            driver.execute_script("""
                window.seen = [];
                setInterval(() => {
                  const state = document.getElementById('state').className;
                  const digits = [...document.querySelectorAll('#digits span')].map((s) => s.textContent).join('');
                  window.seen.push([performance.now(), state.includes('onair') ? digits : '']);
                }, 10);""")
            back_to_back = ["135790", "246801", "357912", "468023"]
            for call in back_to_back:
                request = urllib.request.Request(base + "/api/calls", data=json.dumps({"call": call}).encode(),
                                                 headers={"Authorization": "Bearer " + TOKEN,
                                                          "Content-Type": "application/json"})
                assert urllib.request.urlopen(request, timeout=5).status == 201
            WebDriverWait(driver, 20, ignored_exceptions=[StaleElementReferenceException]).until(
                lambda d: back_to_back[-1] in d.find_element(By.CSS_SELECTOR, "#history tr[data-result='done']").text)
            samples = driver.execute_script("return window.seen")
            shown = {}
            for (at, digits), (next_at, _) in zip(samples, samples[1:]):
                shown[digits] = shown.get(digits, 0) + (next_at - at)
            # The last one ends with nothing after it; the ones before it are followed at once.
            for call in back_to_back[:-1]:
                assert shown.get(call, 0) >= 500, (call, shown)
            print("back-to-back calls shown on air for (ms):", ", ".join("%.0f" % shown.get(c, 0) for c in back_to_back))
        finally:
            driver.quit()

        # A wrong token is told so where it is typed, and the page fits a phone's 390 px.
        driver = browser(os.path.join(work, "profile-narrow"), "en-US")
        try:
            driver.set_window_size(390, 800)
            wait = WebDriverWait(driver, 15)
            driver.get(base + "/")
            token = wait.until(seen.visibility_of_element_located((By.ID, "token")))
            token.send_keys("wrong" * 8)
            driver.find_element(By.CSS_SELECTOR, "#login button").click()
            problem = wait.until(lambda d: d.find_element(By.ID, "loginMessage").text)
            assert "not accepted" in problem, problem
            assert driver.find_element(By.ID, "loginMessage").is_displayed()
            driver.execute_script("localStorage.setItem('tonkarel-token', arguments[0])", TOKEN)
            driver.refresh()
            wait.until(seen.visibility_of_element_located((By.ID, "sendButton")))
            wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#history tbody tr"))
            width = driver.execute_script(
                "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
            assert width[0] <= width[1], width
        finally:
            driver.quit()

        driver = browser(os.path.join(work, "profile-de"), "de-DE")
        try:
            driver.get(base + "/")
            driver.execute_script("localStorage.setItem('tonkarel-token', arguments[0])", TOKEN)
            driver.refresh()
            WebDriverWait(driver, 15).until(seen.visibility_of_element_located((By.ID, "sendButton")))
            assert driver.find_element(By.ID, "sendButton").text == "Senden"
            # Every control is named in the page's language, and the station's refusals are told in it.
            assert driver.find_element(By.ID, "address").get_attribute("aria-label") == "Adresse"
            assert driver.find_element(By.ID, "repeat").get_attribute("aria-label") == "Wiederholungen"
            driver.find_element(By.ID, "target").send_keys("12345")
            driver.find_element(By.ID, "sendButton").click()
            WebDriverWait(driver, 10).until(
                lambda d: d.find_element(By.ID, "message").text == "Eine Rufnummer hat sechs Ziffern")
            WebDriverWait(driver, 15, ignored_exceptions=[StaleElementReferenceException]).until(
                lambda d: "gesendet" in d.find_element(By.CSS_SELECTOR, "#history tr[data-result='done']").text)
        finally:
            driver.quit()
        print("web page: queued from the page, on air, done in the history; back-to-back calls each shown on "
              "air; a wrong token told; 390 px wide; German and English")
    except Exception:
        log_path = os.path.join(work, "serve.log")
        if os.path.exists(log_path):
            sys.stderr.write(open(log_path).read())
        raise
    finally:
        for process in reversed(processes):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
