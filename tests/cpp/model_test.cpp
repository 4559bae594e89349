#include "tolvane/model.hpp"

#include <gtest/gtest.h>

#include "tolvane/parser.hpp"

namespace tolvane::model {
namespace {

TEST(LazyContainer, ReadingMakesNothingWritingMakesOneContainer) {
  DDStatement dd;
  const DDStatement& reader = dd;
  // Reads through a const reference, because the arrow on a non-const field makes the container.
  EXPECT_TRUE(reader.output_refs->empty());
  EXPECT_TRUE(dd.output_refs.view().empty());
  EXPECT_EQ(dd.output_refs.held(), nullptr);

  dd.output_refs->push_back(std::make_shared<OutputStatement>());
  const auto made = dd.output_refs.shared();
  EXPECT_EQ(reader.output_refs->size(), 1u);
  EXPECT_EQ(dd.output_refs.shared(), made);  // made once, then kept
}

TEST(LazyContainer, AssignedContainerIsSharedNotCopied) {
  auto list = std::make_shared<ItemList>();
  ConditionalBlock block;
  block.else_steps = list;
  // Added after the assignment, so the block sees it only if both hold the same list.
  list->push_back(std::make_shared<Step>());
  EXPECT_EQ(block.else_steps.view().size(), 1u);
  EXPECT_EQ(block.else_steps.shared(), list);
}

// A parsed job makes no container that nothing fills, and its walks read
// without making one.
TEST(LazyContainer, ParsedJobLeavesUnfilledContainersUnmade) {
  parser::ParseOptions options;
  // Keeps the result dependent on the text alone.
  options.enable_external_procs = false;
  const auto job = parser::parse_jcl_text(
      "//J JOB\n"
      "// IF (RC = 0) THEN\n"
      "//S1 EXEC PGM=A\n"
      "//D1 DD DSN=X.Y,DISP=SHR\n"
      "// ENDIF\n",
      false, options);
  const auto block = std::dynamic_pointer_cast<ConditionalBlock>((*job->steps)[0]);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->else_steps.held(), nullptr);
  const auto step = std::dynamic_pointer_cast<Step>((*block->then_steps)[0]);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->dd_overrides.held(), nullptr);
  // This walk goes over the DDs of the job. The checks after it show that it made no container on
  // the way.
  EXPECT_EQ(job->get_dd_statements().size(), 1u);
  const auto& dd = (*step->dd_statements)[0];
  EXPECT_EQ(dd->output_refs.held(), nullptr);
  EXPECT_EQ(step->dd_overrides.held(), nullptr);
}

// A block inside itself, at any depth, would make every walk endless.
TEST(ConditionalBlockNesting, BlockInsideItselfIsRefused) {
  auto outer = std::make_shared<ConditionalBlock>();
  auto inner = std::make_shared<ConditionalBlock>();
  auto step = std::make_shared<Step>();
  // From here on outer holds inner, so putting outer into either branch of inner would close a
  // circle.
  outer->add_then_step(inner);
  inner->add_else_step(step);
  EXPECT_THROW(outer->add_then_step(outer), std::invalid_argument);
  EXPECT_THROW(outer->add_else_step(outer), std::invalid_argument);
  EXPECT_THROW(inner->add_then_step(outer), std::invalid_argument);
  EXPECT_THROW(inner->add_else_step(outer), std::invalid_argument);
  // Replacing the whole list is checked too: the list of outer holds inner itself.
  EXPECT_THROW(inner->set_then_steps(outer->then_steps), std::invalid_argument);
  // The refused calls left both lists as they were.
  EXPECT_EQ(outer->then_steps->size(), 1U);
  EXPECT_EQ(inner->then_steps->size(), 0U);
  // Elsewhere, the same blocks go in freely, also twice.
  auto other = std::make_shared<ConditionalBlock>();
  other->add_then_step(outer);
  other->add_else_step(outer);
  outer->add_else_step(step);
  // The one step is met twice, in the ELSE branch of inner and in that of outer.
  EXPECT_EQ(iter_execution_steps(*other->then_steps).size(), 2U);
}

}  // namespace
}  // namespace tolvane::model
