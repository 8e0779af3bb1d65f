#pragma once
// The setup fixture for the Qt window's tests: Qt's deferred work ends before the
// test's folder goes.

#include <QApplication>

#include "form/setup_fixture.h"

class QtSetupTest : public SetupTest {
protected:
    void TearDown() override {
        QApplication::processEvents();
        SetupTest::TearDown();
    }
};
