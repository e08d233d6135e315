#pragma once
// The program's environment object made in the folders of EnvironmentFixture, with the
// password scrambled as the programs keep it. Apart from EnvironmentFixture.h because this
// needs core: only targets that link core include it.

#include "EnvironmentFixture.h"
#include "Uenvstavrel.h"

#include <memory>

class EnvironmentObjectFixture : public EnvironmentFixture {
protected:
    std::unique_ptr<TEnvstavrel> env;

    void SetUp() override
    {
        EnvironmentFixture::SetUp();
        env = std::make_unique<TEnvstavrel>(true);
    }
    void TearDown() override
    {
        env.reset();
        EnvironmentFixture::TearDown();
    }
};
